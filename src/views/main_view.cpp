#include "views/main_view.h"

void updatecamera() {}
void processMouse(int, int, int, int) {}
void processMouseActiveMotion(int, int) {}
void processMousePassiveMotion(int, int) {}
