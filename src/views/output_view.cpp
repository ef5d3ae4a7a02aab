#include "views/output_view.h"

#include "render/window_frame.h"
#include "state/state.h"

void renderScene3() {
  beginWindowFrame(subWindow3);
  endWindowFrame();
}

void processMouse3(int, int, int, int) {}
void processMouseActiveMotion3(int, int) {}
