// Values without a colour of their own (NaN, infinities) drawn by the real GL under Xvfb: the input view,
// the output view and the main view's input and output modes show them black, never white.
#include <gtest/gtest.h>

#include <limits>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "transport/data_set.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }

// The window pixel (bottom-up, as GL reads) at the centre of cell (x, y), in a window whose normalised
// coordinates span [-1, 1] on both axes.
const unsigned char* cellCentre(const Pixels& p, int x, int y) {
  const float c = cellSize();
  const double u = -0.95 + (x + 0.5) * c, v = 0.95 - (y + 0.5) * c;
  return p.at(int((u + 1.0) * 0.5 * p.width), int((v + 1.0) * 0.5 * p.height));
}

bool isGrey(const unsigned char* c, int level) { return c[0] == level && c[1] == level && c[2] == level; }

// Cells of the 64 × 64 grid that are not exactly the grey level `want`, with the one cell (skip_x, skip_y)
// left out (-1: none).
int cellsNot(const Pixels& p, int want, int skip_x, int skip_y) {
  int n = 0;
  for (int x = 0; x < kDefaultGridSide; ++x)
    for (int y = 0; y < kDefaultGridSide; ++y)
      if (!(x == skip_x && y == skip_y) && !isGrey(cellCentre(p, x, y), want)) ++n;
  return n;
}

class NonFinite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(zeroMatrix);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
};

TEST_F(NonFinite, NaNInTheMaskShowsBlackInTheInputAndOutputViewsAndModes) {
  // One NaN in the mask at pixel (5, 9): its input pixel is NaN, and relighting spreads NaN (NaN × 0 is NaN)
  // to every output pixel. The other input pixels are lit white by their mask of 1.
  loadTestData(zeroMatrix);
  const int k = 5 * kDefaultGridSide + 9;
  input_mask[k] = std::numeric_limits<float>::quiet_NaN();
  prepareLoadedDataSet();
  ASSERT_NE(input[3 * k], input[3 * k]);
  ASSERT_NE(output[0], output[0]);

  for (float gamma : {1.0f, 0.4f}) {
    gamma_val = gamma;
    renderScene2();
    const Pixels in = readWindowFromScreen(subWindow2);
    EXPECT_TRUE(isGrey(cellCentre(in, 5, 9), 0)) << "input view, gamma " << gamma;
    EXPECT_EQ(cellsNot(in, 255, 5, 9), 0) << "input view, gamma " << gamma;

    renderScene3();
    const Pixels out = readWindowFromScreen(subWindow3);
    dumpPixelsIfAsked(out, "non_finite_output");
    EXPECT_EQ(cellsNot(out, 0, -1, -1), 0) << "output view, gamma " << gamma;

    for (int m : {4, 5}) {
      mode = m;
      renderScenemain();
      const Pixels main = readWindowFromScreen(mainView);
      if (m == 4) {
        // The main view shows level 255 through the ramp the frame built.
        EXPECT_TRUE(isGrey(cellCentre(main, 5, 9), 0)) << "input mode, gamma " << gamma;
        EXPECT_EQ(cellsNot(main, RAMP_R[255], 5, 9), 0) << "input mode, gamma " << gamma;
      } else {
        EXPECT_EQ(cellsNot(main, 0, -1, -1), 0) << "output mode, gamma " << gamma;
      }
    }
  }
}

TEST_F(NonFinite, InfiniteImagePixelsShowBlackBesideFiniteOnes) {
  // Output pixel (3, 4) is +inf, (3, 5) -inf, every other one 1: white around two black cells.
  loadTestData(zeroMatrix);
  const float inf = std::numeric_limits<float>::infinity();
  for (int n = 0; n < imageFloatsIn(); ++n) output[n] = 1.0f;
  for (int c = 0; c < 3; ++c) output[3 * (3 * kDefaultGridSide + 4) + c] = inf;
  for (int c = 0; c < 3; ++c) output[3 * (3 * kDefaultGridSide + 5) + c] = -inf;
  renderScene3();
  const Pixels out = readWindowFromScreen(subWindow3);
  EXPECT_TRUE(isGrey(cellCentre(out, 3, 4), 0));
  EXPECT_TRUE(isGrey(cellCentre(out, 3, 5), 0));
  EXPECT_TRUE(isGrey(cellCentre(out, 3, 6), 255));
  mode = 5;
  renderScenemain();
  const Pixels main = readWindowFromScreen(mainView);
  EXPECT_TRUE(isGrey(cellCentre(main, 3, 4), 0));
  EXPECT_TRUE(isGrey(cellCentre(main, 3, 6), RAMP_R[255]));
}

}  // namespace
