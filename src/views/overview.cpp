#include "views/overview.h"

#include "render/window_frame.h"
#include "state/state.h"

void renderScene1() {
  beginWindowFrame(subWindow1);
  endWindowFrame();
}

void processMouse1(int, int, int, int) {}
void processMouseActiveMotion1(int, int) {}
