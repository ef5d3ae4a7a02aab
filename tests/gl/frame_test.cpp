// The frame loop while a whole relight runs off the GL thread: frames are drawn meanwhile from the picture
// as it is, and the frame after the worker is done shows its exact image.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"

namespace {

// The camera sees exactly the projector's pattern: a painted cell shows in the same cell of the output.
float identity(long i, long o, int) { return i == o ? 1.0f : 0.0f; }

// The output view's pixel in cell (x, y) of the 64 × 64 grid: 154 pixels for 1.9 units, rows bottom-up.
const unsigned char* cellPixel(const Pixels& p, int x, int y) {
  const double per_cell = 1.9 * 77.0 / 64.0, edge = 0.05 * 77.0;
  return p.at(int(edge + (x + 0.5) * per_cell), int(edge + (63 - y + 0.5) * per_cell));
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    loadTestData(identity);  // the input the mask, all ones: a white output
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
    setWholeRelightOffThreadForTest(1);
  }
  void TearDown() override {
    holdWholeRelightsForTest(false);
    stopWholeRelights();
    setWholeRelightOffThreadForTest(-1);
  }
  // Draws a frame and reads the output view: the painted cell (32, 31) dark and its neighbour (34, 31)
  // white, or the whole picture dark.
  static void expectFrame(bool painted_picture, const char* when) {
    renderSceneAll();
    const Pixels p = readWindowFromScreen(subWindow3);
    EXPECT_LT(cellPixel(p, 32, 31)[0], 20) << when;
    if (painted_picture)
      EXPECT_GT(cellPixel(p, 34, 31)[0], 200) << when;
    else
      EXPECT_LT(cellPixel(p, 34, 31)[0], 20) << when;
  }
};

TEST_F(Frame, FramesGoOnWhileAWholeRelightRunsAndThenShowItsImage) {
  square_brush = 1, light_radius = 0.5f;
  current_light_color[0] = current_light_color[1] = current_light_color[2] = 0.0f;
  holdWholeRelightsForTest(true);  // the worker waits until the test lets it go
  processMouse2(0, 0, 77, 77);     // one black cell at (32, 31), released before any frame
  processMouse2(0, 1, 77, 77);
  ASSERT_TRUE(wholeRelightPending());
  expectFrame(true, "drawn while the relight waits: the stroke shows already");
  // A picture fallen behind its input stays as it is until the worker's image comes; frames go on.
  std::fill(output, output + imageFloatsOut(), 0.0f);
  expectFrame(false, "still waiting");
  EXPECT_TRUE(wholeRelightPending());
  holdWholeRelightsForTest(false);
  waitForWholeRelights();
  ASSERT_TRUE(wholeRelightFinished());
  expectFrame(true, "the frame after the relight ends");
  EXPECT_FALSE(wholeRelightPending());
  const std::vector<float> shown(output, output + imageFloatsOut());
  getLoutReference();
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), output));
}

}  // namespace
