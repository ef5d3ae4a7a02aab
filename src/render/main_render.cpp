/*
 * Opens and closes one mainView frame, issuing no drawing in between.
 */
#include "render/main_render.h"

#include "render/window_frame.h"
#include "state/state.h"

void renderScenemain() {
  beginWindowFrame(mainView);
  endWindowFrame();
}
