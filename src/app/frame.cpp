#include "app/frame.h"

#include "panel/panel.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "render/window_frame.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"
#include "views/overview.h"

void renderScene() {
  beginWindowFrame(mainWindow);
  glMatrixMode(GL_MODELVIEW);
  endWindowFrame();
}

void renderSceneAll() {
  // A stroke in progress is relit at most once per frame, before anything that shows the output draws, so
  // the frame its motion asked for already shows the relit output.
  relightWhilePainting();
  renderScene();
  renderScenemain();
  renderScene1();
  renderScene2();
  renderScene3();
  renderScenepanel();
  // Frames follow one another only while something moves by itself; at rest the loop sleeps until an
  // event or a state change asks for the next frame.
  glutIdleFunc(mainViewAnimating() || tileWorkPending() ? renderSceneAll : nullptr);
}

void requestFrame() {
  if (mainWindow != 0) glutPostWindowRedisplay(mainWindow);
}
