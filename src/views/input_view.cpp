#include "views/input_view.h"

#include "render/window_frame.h"
#include "state/state.h"

void renderScene2() {
  beginWindowFrame(subWindow2);
  endWindowFrame();
}

void processMouse2(int, int, int, int) {}
void processMouseActiveMotion2(int, int) {}
