// ltview: an interactive viewer for light transport matrices.
#include "app/startup.h"

int main(int argc, char** argv) { return runViewer(argc, argv); }
