#include "views/work_bar.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "render/gl_api.h"
#include "transport/relight_worker.h"
#include "views/small_view_zoom.h"
#include "views/solve_mode.h"

namespace {

WorkBarState bar_state;
double last_drawn = -1;  // when the bar was last drawn; -1 while none shows
std::function<double()> test_clock;

double secondsNow() {
  if (test_clock) return test_clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether work runs off the GL thread now, and the share of it done: a relight first (leaving solve
// mode relights the pattern found), else a solve.
bool workRunning(double* fraction) {
  if (wholeRelightBusy(fraction)) return true;
  if (!solveActive()) return false;
  *fraction = solveFractionDone();
  return true;
}

// The share the bar shows now, or -1.
double shareNow(double* now) {
  double fraction = 0;
  const bool busy = workRunning(&fraction);
  *now = secondsNow();
  return workBarShare(&bar_state, busy, fraction, *now);
}

}  // namespace

double workBarShare(WorkBarState* state, bool busy, double fraction, double now) {
  if (!busy) {
    state->busy_since = -1;
    return -1;
  }
  if (state->busy_since < 0) state->busy_since = now;
  if (now - state->busy_since < kWorkBarDelaySeconds) return -1;
  return std::clamp(fraction, 0.0, 1.0);
}

void drawWorkBar() {
  double now = 0;
  const double share = shareNow(&now);
  if (share < 0) {
    last_drawn = -1;
    return;
  }
  last_drawn = now;
  drawWorkBarShare(share);
}

void drawWorkBarShare(double share) {
  applyWholeWindowProjection();
  // Three pixels high along the bottom edge: the margin below the image square at the view's usual zoom.
  const float high = 2.0f * 3.0f / float(std::max(1, glutGet(GLUT_WINDOW_HEIGHT)));
  const float bottom = -1.0f, top = -1.0f + high, split = -1.0f + 2.0f * float(share);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  glBegin(GL_QUADS);
  glColor3f(1.0f, 0.75f, 0.0f);  // the share done
  glVertex2f(-1.0f, bottom);
  glVertex2f(split, bottom);
  glVertex2f(split, top);
  glVertex2f(-1.0f, top);
  glColor3f(0.3f, 0.3f, 0.3f);  // the rest
  glVertex2f(split, bottom);
  glVertex2f(1.0f, bottom);
  glVertex2f(1.0f, top);
  glVertex2f(split, top);
  glEnd();
  if (depth) glEnable(GL_DEPTH_TEST);
}

bool workBarWantsFrame() {
  double now = 0;
  const double share = shareNow(&now);
  if (share < 0) return last_drawn >= 0;  // the bar shows still: the next frame takes it away
  return last_drawn < 0 || now - last_drawn >= kWorkBarIntervalSeconds;
}

void setWorkBarClockForTest(std::function<double()> clock) { test_clock = std::move(clock); }
