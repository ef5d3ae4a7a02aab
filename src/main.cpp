// ltview: an interactive viewer for light transport matrices.
#include "app/startup.h"
#include "formats/teams.h"

int main(int argc, char** argv) {
  sleepWhileIdle();
  return runViewer(argc, argv);
}
