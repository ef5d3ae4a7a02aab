#include "panel/panel.h"

#include "render/window_frame.h"
#include "state/state.h"

void renderScenepanel() {
  beginWindowFrame(panel);
  endWindowFrame();
}

void processMousepanel(int, int, int, int) {}
void processMouseActiveMotionpanel(int, int) {}
