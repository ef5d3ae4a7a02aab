#include "app/frame.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The frame log's descriptor, opened at the first frame; -1 without $LTVIEW_FRAME_LOG or when it cannot
// be opened (a measurement aid: the viewer runs on without it, silently).
int frameLog() {
  static const int fd = [] {
    const char* path = std::getenv("LTVIEW_FRAME_LOG");
    return path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  return fd;
}
}  // namespace

long long frameLogStart() { return frameLog() < 0 ? 0 : monotonicNs(); }

void noteFrameDrawn(const char* window, long long start) {
  const int fd = frameLog();
  if (fd < 0) return;
  const long long end = monotonicNs();
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%lld %s %lld\n", end, window, end - start);
  // One write a line, appended whole: a reader never sees half a line.
  if (n <= 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<std::size_t>(n));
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
  const long long start = frameLogStart();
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
  noteFrameDrawn("all", start);
  // Frames follow one another only while something moves by itself; at rest the loop sleeps until an
  // event or a state change asks for the next frame.
  glutIdleFunc(mainViewAnimating() || tileWorkPending() ? renderSceneAll
               : solveActive() || wholeRelightPending() ? followWorkers
                                                        : nullptr);
}

void requestFrame() {
  if (mainWindow != 0) glutPostWindowRedisplay(mainWindow);
}
