#include "app/frame.h"

#include <chrono>
#include <thread>

#include "formats/mapped_file.h"
#include "panel/panel.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "render/window_frame.h"
#include "state/state.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"
#include "views/overview.h"
#include "views/solve_mode.h"
#include "views/work_bar.h"

void renderScene() {
  beginWindowFrame(mainWindow);
  glMatrixMode(GL_MODELVIEW);
  endWindowFrame();
}

namespace {
// While the solver runs or a whole relight is off the GL thread, frames follow what they publish, resting
// a little when nothing is new; the output view alone is drawn again for its work bar.
void followWorkers() {
  if (solveHasNews() || wholeRelightFinished())
    renderSceneAll();
  else if (workBarWantsFrame())
    renderScene3();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  if (!solveActive() && !wholeRelightPending() && !mainViewAnimating()) glutIdleFunc(nullptr);
}
}  // namespace

void renderSceneAll() {
  formats::stopIfMappedFilesChanged();  // before a frame shows a matrix file rewritten in place
  pollSolve();  // the solver's latest pattern and output, before anything that shows them draws
  takeFinishedRelights();  // likewise a whole relight finished off the GL thread, before the stroke's step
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
  glutIdleFunc(mainViewAnimating() || tileWorkPending() ? renderSceneAll
               : solveActive() || wholeRelightPending() ? followWorkers
                                                        : nullptr);
}

void requestFrame() {
  if (mainWindow != 0) glutPostWindowRedisplay(mainWindow);
}
