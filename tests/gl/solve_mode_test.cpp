// Solve mode drawn for real under Xvfb: the output view shows the target, the main view's "Output" the
// relit image of the pattern found, and the main view's top left corner the solver's line.
#include "views/solve_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/main_render.h"
#include "views/output_view.h"

namespace {

// Each projector pixel lights its own camera pixel at a quarter: out(p) = p / 4, so a target of 0.8 is
// beyond reach and its pattern ends at 1, out 0.25.
float quarterDiagonal(long i, long o, int) { return i == o ? 0.25f : 0.0f; }

// A pixel of a 64 × 64 grid's cell (x, y) in a window read back bottom-up, the image square in [-0.95, 0.95].
const unsigned char* cellPixel(const Pixels& p, int x, int y) {
  const double c = 1.9 / 64;
  const double u = -0.95 + (x + 0.5) * c, v = 0.95 - (y + 0.5) * c;
  return p.at(int((u + 1) / 2 * p.width), int((v + 1) / 2 * p.height));
}

// The pixels of the main view's top left strip where the line goes: how many are white, and whether every
// one is black or white.
struct Strip {
  int white = 0, black = 0;
  bool only_black_and_white = true;
};
Strip topLeftStrip(const Pixels& p) {
  Strip s;
  for (int y = p.height - 20; y < p.height - 2; ++y)
    for (int x = 2; x < 150; ++x) {
      const unsigned char* c = p.at(x, y);
      const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255, black = c[0] + c[1] + c[2] == 0;
      s.white += white;
      s.black += black;
      s.only_black_and_white = s.only_black_and_white && (white || black);
    }
  return s;
}

class SolveModeView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(quarterDiagonal);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void TearDown() override {
    stopSolve();
    if (solve_mode == 1) toggleSolveMode();
  }
};

TEST_F(SolveModeView, TheViewsShowTargetPatternResultAndTheLine) {
  resetViewerState();
  setSolveSettings({500, 1e-7}, 0.0);
  mode = 5;
  // The whole picture mid-grey: input 1 lights 0.25 everywhere, level 63 through the identity ramps.
  ASSERT_TRUE(toggleSolveMode());
  const int x = 10, y = 20, k = x * 64 + y;
  for (int c = 0; c < 3; ++c) solve_target[3 * k + c] = 0.8f;
  for (int c = 0; c < 3; ++c) solve_target[3 * (k + 1) + c] = 0.1f;  // cell (10, 21), reachable at 0.4
  startSolve();
  for (int turn = 0; turn < 20000 && solveActive(); ++turn)
    if (!pollSolve()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(solveActive());

  renderScene3();
  const Pixels target = readWindowFromScreen(subWindow3);
  EXPECT_EQ(int(cellPixel(target, x, y)[0]), 204);  // 0.8 × 255
  EXPECT_EQ(int(cellPixel(target, x, y + 1)[1]), 26);  // 25.5, rounded

  renderScenemain();
  const Pixels result = readWindowFromScreen(mainView);
  // Out of reach the pattern ends at 1: out 0.25, level 63; the reachable cell 0.1, level 25.
  EXPECT_EQ(int(cellPixel(result, x, y)[0]), 63);
  EXPECT_EQ(int(cellPixel(result, x, y + 1)[2]), 25);
  const Strip line = topLeftStrip(result);
  EXPECT_GT(line.white, 30) << "no text in the top left corner";
  EXPECT_TRUE(line.only_black_and_white) << "the line is not on its black strip";

  // Out of solve mode the corner shows the picture (and the white margin) again.
  ASSERT_TRUE(toggleSolveMode());
  renderScenemain();
  EXPECT_EQ(topLeftStrip(readWindowFromScreen(mainView)).black, 0);
}

}  // namespace
