// The three small views as drawn by the real GL under Xvfb: view markers, selection outlines and the red
// column and row lines land where the arithmetic puts them, and the cells show the images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"
#include "views/overview.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }

// The small views are 154 pixels square, 77 per unit: the pixel column or row (bottom-up) of coordinate u.
double pixelOf(double u) { return (u + 1.0) * 77.0; }

bool is(const Pixels& p, int x, int y, int r, int g, int b) {
  const unsigned char* c = p.at(x, y);
  return c[0] == r && c[1] == g && c[2] == b;
}

// Columns of row y that are exactly (r, g, b), and rows of column x.
std::set<int> columnsOf(const Pixels& p, int y, int r, int g, int b) {
  std::set<int> out;
  for (int x = 0; x < p.width; ++x)
    if (is(p, x, y, r, g, b)) out.insert(x);
  return out;
}
std::set<int> rowsOf(const Pixels& p, int x, int r, int g, int b) {
  std::set<int> out;
  for (int y = 0; y < p.height; ++y)
    if (is(p, x, y, r, g, b)) out.insert(y);
  return out;
}
int countOf(const Pixels& p, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += is(p, x, y, r, g, b);
  return n;
}

// Every found pixel lies within one pixel of one of the expected positions, and each expected position
// has a found pixel next to it.
::testing::AssertionResult near(const std::set<int>& found, std::initializer_list<double> want) {
  for (int f : found) {
    bool ok = false;
    for (double w : want) ok = ok || std::fabs(f + 0.5 - w) <= 1.0;
    if (!ok) return ::testing::AssertionFailure() << "unexpected line at pixel " << f;
  }
  for (double w : want) {
    bool ok = false;
    for (int f : found) ok = ok || std::fabs(f + 0.5 - w) <= 1.0;
    if (!ok) return ::testing::AssertionFailure() << "no line near pixel " << w;
  }
  return ::testing::AssertionSuccess();
}

class Views : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(zeroMatrix);
    openTestWindows();
    // Let GLUT map the windows before anything is read back from them.
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void SetUp() override { loadTestData(zeroMatrix); }
};

TEST_F(Views, OverviewMarksTheVisibleWindowShiftedByThePendingPan) {
  main_x_min = -0.5f, main_x_max = 0.5f, main_y_min = -0.25f, main_y_max = 0.75f;
  renderScene1();
  Pixels p = readWindowFromScreen(subWindow1);
  dumpPixelsIfAsked(p, "overview_marker");
  // Yellow verticals at x −0.5 and 0.5 (pixels 38.5, 115.5), horizontals at y −0.25 and 0.75.
  const int mid_row = int(pixelOf(0.25)), mid_col = int(pixelOf(0.0));
  EXPECT_TRUE(near(columnsOf(p, mid_row, 255, 255, 0), {pixelOf(-0.5), pixelOf(0.5)}));
  EXPECT_TRUE(near(rowsOf(p, mid_col, 255, 255, 0), {pixelOf(-0.25), pixelOf(0.75)}));
  EXPECT_TRUE(is(p, mid_col, mid_row, 0, 0, 0));  // the zero matrix's texture inside
  EXPECT_TRUE(is(p, 2, 2, 255, 255, 255));        // the white background outside the image square
  EXPECT_EQ(countOf(p, 255, 0, 0), 0);            // no red line in mode 1

  x_shift = 0.25f, y_shift = -0.125f;
  renderScene1();
  p = readWindowFromScreen(subWindow1);
  EXPECT_TRUE(near(columnsOf(p, int(pixelOf(0.125)), 255, 255, 0), {pixelOf(-0.25), pixelOf(0.75)}));
  EXPECT_TRUE(near(rowsOf(p, int(pixelOf(0.25)), 255, 255, 0), {pixelOf(-0.375), pixelOf(0.625)}));
}

TEST_F(Views, OverviewDrawsTheZoomRectangleWhileItIsDragged) {
  main_x_min = -0.5f, main_x_max = 0.5f, main_y_min = -0.5f, main_y_max = 0.5f;
  view_select = 1;
  view_select_x_min = -0.8f, view_select_x_max = -0.2f, view_select_y_min = 0.1f, view_select_y_max = 0.7f;
  renderScene1();
  const Pixels p = readWindowFromScreen(subWindow1);
  EXPECT_TRUE(near(columnsOf(p, int(pixelOf(0.4)), 255, 255, 0), {pixelOf(-0.8), pixelOf(-0.2)}));
  EXPECT_TRUE(near(rowsOf(p, int(pixelOf(-0.5)), 255, 255, 0), {pixelOf(0.1), pixelOf(0.7)}));
  // The view marker is not drawn meanwhile: nothing yellow at x 0.5.
  EXPECT_TRUE(rowsOf(p, int(pixelOf(0.5)), 255, 255, 0).empty());
}

TEST_F(Views, OverviewRedLineAtTheChosenColumnOrRow) {
  struct Case {
    int mode, index;
    double at;  // x of the column's left edge or y of the row's top edge: ±(index / 2048 · 0.95 − 0.95)
  } cases[] = {{2, 2048, 0.0}, {2, 1024, -0.475}, {2, 3500, 3500 / 2048.0 * 0.95 - 0.95},
               {3, 2048, 0.0}, {3, 1024, 0.475},  {3, 300, 0.95 - 300 / 2048.0 * 0.95}};
  for (const Case& c : cases) {
    mode = c.mode;
    col_count = row_count = c.index;
    renderScene1();
    const Pixels p = readWindowFromScreen(subWindow1);
    if (c.mode == 2) {
      EXPECT_TRUE(near(columnsOf(p, 77, 255, 0, 0), {pixelOf(c.at)})) << c.index;
      EXPECT_TRUE(rowsOf(p, 20, 255, 0, 0).empty());
    } else {
      EXPECT_TRUE(near(rowsOf(p, 77, 255, 0, 0), {pixelOf(c.at)})) << c.index;
      EXPECT_TRUE(columnsOf(p, 20, 255, 0, 0).empty());
    }
    EXPECT_EQ(countOf(p, 255, 255, 0), 0);  // no view marker outside mode 1
    // The line spans the image square's height or width: about 1.9 × 77 pixels.
    EXPECT_NEAR(countOf(p, 255, 0, 0), 146, 4);
  }
}

TEST_F(Views, InputViewShowsCellsSelectionAndMarkerInInputMode) {
  std::fill(input, input + imageFloatsIn(), 0.0f);
  // Cell (32, 31) lies just right of and above the centre, pixels 77..79 on both axes.
  const int p32 = 32 * 64 + 31;
  input[3 * p32] = 1.0f, input[3 * p32 + 1] = 0.5f, input[3 * p32 + 2] = 0.0f;
  light_select_x_min = -0.7421875f, light_select_x_max = 0.3265625f;  // cells 7 .. 42
  light_select_y_min = -0.5640625f, light_select_y_max = 0.6234375f;  // rows 11 .. 50
  main_x_min = -0.5f, main_x_max = 0.5f, main_y_min = -0.5f, main_y_max = 0.5f;
  for (int m : {1, 4}) {
    mode = m;
    renderScene2();
    const Pixels p = readWindowFromScreen(subWindow2);
    const unsigned char* cell = p.at(78, 78);
    EXPECT_EQ(cell[0], 255);
    EXPECT_NEAR(cell[1], 127.5, 1.0);
    EXPECT_EQ(cell[2], 0);
    EXPECT_TRUE(is(p, 76, 78, 0, 0, 0));  // the neighbouring cell to the left is black
    EXPECT_TRUE(is(p, 78, 76, 0, 0, 0));  // and the one below
    EXPECT_TRUE(near(columnsOf(p, int(pixelOf(-0.3)), 255, 0, 0), {pixelOf(-0.7421875), pixelOf(0.3265625)}));
    EXPECT_TRUE(near(rowsOf(p, int(pixelOf(-0.65)), 255, 0, 0), {pixelOf(-0.5640625), pixelOf(0.6234375)}));
    const std::set<int> yellow = columnsOf(p, int(pixelOf(0.0)), 255, 255, 0);
    if (m == 4)
      EXPECT_TRUE(near(yellow, {pixelOf(-0.5), pixelOf(0.5)}));
    else
      EXPECT_TRUE(yellow.empty());
  }
}

TEST_F(Views, InputViewAppliesGammaAndChannelSwitches) {
  std::fill(input, input + imageFloatsIn(), 0.5f);
  gamma_val = 0.4f;  // 0.5^0.4 = 0.757858 → 193.25
  green_show = 0;
  renderScene2();
  const Pixels p = readWindowFromScreen(subWindow2);
  const unsigned char* c = p.at(40, 100);
  EXPECT_NEAR(c[0], 193.25, 1.0);
  EXPECT_EQ(c[1], 0);
  EXPECT_NEAR(c[2], 193.25, 1.0);
}

TEST_F(Views, ExposureShowsARelitImageNearTwoInTwoLevels) {
  // Left half 2.0, right half 1.8: both white in the written display, clamped at 1.
  for (int k = 0; k < N_out; ++k)
    for (int c = 0; c < 3; ++c) output[3 * k + c] = k < N_out / 2 ? 2.0f : 1.8f;
  // White pixels in the view's top left corner on the image square (rows bottom-up), where the scale shows.
  int label = 0;
  const auto levels = [&label] {
    renderScene3();
    const Pixels p = readWindowFromScreen(subWindow3);
    label = 0;
    for (int y = 138; y < 150; ++y)
      for (int x = 5; x < 60; ++x) label += is(p, x, y, 255, 255, 255);
    return std::make_pair(int(p.at(40, 60)[0]), int(p.at(115, 60)[0]));
  };
  EXPECT_EQ(levels(), std::make_pair(255, 255));
  // Automatic: the 99.5 % value 2 maps to white, 1.8 to 0.9 of it (229.5).
  exposure_auto = 1;
  const auto automatic = levels();
  EXPECT_EQ(automatic.first, 255);
  EXPECT_NEAR(automatic.second, 229.5, 1.0);
  // Halved by hand from there: 0.5 and 0.45.
  exposure_steps = -1;
  const auto halved = levels();
  EXPECT_NEAR(halved.first, 127.5, 1.0);
  EXPECT_NEAR(halved.second, 114.75, 1.0);
  // The view names its scale in its top left corner: white text on black on the grey cells.
  EXPECT_GT(label, 5);
  // The written display names none: grey cells alone in the corner.
  exposure_auto = 0, exposure_steps = 0;
  for (int k = 0; k < 3 * N_out; ++k) output[k] *= 0.25f;  // 0.5 and 0.45
  EXPECT_EQ(levels(), std::make_pair(128, 115));
  EXPECT_EQ(label, 0);
}

TEST_F(Views, SignedDisplayShowsANegativeValueUnlikeZero) {
  // Left half negative, right half zero: both black in the written display.
  for (int k = 0; k < N_out; ++k)
    for (int c = 0; c < 3; ++c) output[3 * k + c] = k < N_out / 2 ? -0.5f : 0.0f;
  renderScene3();
  Pixels p = readWindowFromScreen(subWindow3);
  EXPECT_TRUE(is(p, 40, 60, 0, 0, 0));
  EXPECT_TRUE(is(p, 115, 60, 0, 0, 0));
  signed_display = 1;
  renderScene3();
  p = readWindowFromScreen(subWindow3);
  // The negative half cool, (0, 0.25, 0.5) of white; zero stays black.
  EXPECT_EQ(int(p.at(40, 60)[0]), 0);
  EXPECT_NEAR(int(p.at(40, 60)[1]), 64, 1);
  EXPECT_NEAR(int(p.at(40, 60)[2]), 128, 1);
  EXPECT_TRUE(is(p, 115, 60, 0, 0, 0));

  // A negative matrix entry in "Columns": T(5, 0) at −1e-4 shows (0, 0.05, 0.1) after the gain 1000; its
  // neighbour T(5, 1), zero, stays black.
  for (int c = 0; c < 3; ++c) T[(5L * N_out + 0) * 3 + c] = -1e-4f;
  mode = 2, col_count = 5;
  renderScenemain();
  const Pixels m = readWindowFromScreen(mainView);
  const unsigned char* negative = m.at(15, 465 - 15);  // cell (0, 0): pixels 11.65 .. 18.9 from the top
  const unsigned char* zero = m.at(15, 465 - 22);      // cell (0, 1)
  EXPECT_EQ(int(negative[0]), 0);
  EXPECT_NEAR(int(negative[2]), 25.5, 1);
  EXPECT_EQ(int(zero[0]) + int(zero[1]) + int(zero[2]), 0);
  signed_display = 0;
  for (int c = 0; c < 3; ++c) T[(5L * N_out + 0) * 3 + c] = 0.0f;
  mode = 1;
}

TEST_F(Views, ColourBarFollowsARangeHandle) {
  mode = 1;
  colour_bar = 1;
  // The red strip (main-view pixels 456 .. 458 across, in the margin right of the image square) at level
  // 200, 30 + 200 × 406 / 256 pixels up.
  const auto redAt200 = [] {
    renderScenemain();
    const Pixels p = readWindowFromScreen(mainView);
    return std::make_pair(int(p.at(457, 348)[0]), int(p.at(457, 348)[1]));
  };
  EXPECT_EQ(redAt200(), std::make_pair(200, 0));  // the identity ramp, red alone
  red_scale_top = -0.6f;                          // range level 159: stretch mode clears every entry above it
  EXPECT_EQ(redAt200(), std::make_pair(0, 0));
  colour_bar = 0;
  red_scale_top = -0.42f;
  EXPECT_EQ(redAt200(), std::make_pair(255, 255)) << "no bar once it is off: the white margin";
}

// The bar lies in the margin right of the image square: over a white matrix, with the bar on, every column
// of the square away from the value labels is as it was without it, and every bar pixel lies right of it.
TEST_F(Views, ColourBarCoversNoEntryAtTheDefaultSize) {
  mode = 1;
  std::fill(T, T + matrixFloats(), 1.0f);
  genTex();
  renderScenemain();
  const Pixels off = readWindowFromScreen(mainView);
  colour_bar = 1;
  renderScenemain();
  const Pixels on = readWindowFromScreen(mainView);
  colour_bar = 0;
  std::fill(T, T + matrixFloats(), 0.0f);
  genTex();
  dumpPixelsIfAsked(on, "colour_bar_margin");
  // The square is pixels 11 .. 453 across; the labels' boxes end a pixel left of the bar, at rows of levels
  // 0, 128 and 255 (30 + k × 406 / 256 pixels up, 14 pixels high).
  const auto nearLabel = [](int y) {
    for (int k : {0, 128, 255}) {
      const int at = 30 + k * 406 / 256;
      if (y >= at - 8 && y <= at + 12) return true;
    }
    return false;
  };
  // The view's outermost pixels hold the click rectangle, which fades from frame to frame.
  int changed_on_square = 0, bar = 0;
  for (int y = 1; y + 1 < on.height; ++y)
    for (int x = 1; x + 1 < on.width; ++x) {
      const bool same = std::equal(on.at(x, y), on.at(x, y) + 3, off.at(x, y));
      if (x <= 453 && !nearLabel(y)) changed_on_square += !same;
      bar += x > 453 && !same;
    }
  EXPECT_EQ(changed_on_square, 0);
  EXPECT_GT(bar, 9 * 300) << "the three strips, 3 pixels each, over most of the view's height";
}

TEST_F(Views, ColourBarShowsTheDivergingMapInTheSignedDisplay) {
  mode = 1;
  colour_bar = 1, signed_display = 1;
  renderScenemain();
  const Pixels p = readWindowFromScreen(mainView);
  // Across the whole bar (pixels 456 .. 464 within its outline), the level 32 cool and 224 warm: 255 × 0.746
  // and 255 × 0.754 of the way out from zero at the bar's middle.
  for (int x : {457, 463}) {
    EXPECT_EQ(int(p.at(x, 81)[0]), 0) << x;
    EXPECT_NEAR(int(p.at(x, 81)[1]), 95, 2) << x;
    EXPECT_NEAR(int(p.at(x, 81)[2]), 190, 2) << x;
    EXPECT_NEAR(int(p.at(x, 386)[0]), 192, 2) << x;
    EXPECT_NEAR(int(p.at(x, 386)[1]), 96, 2) << x;
    EXPECT_EQ(int(p.at(x, 386)[2]), 0) << x;
  }
  colour_bar = 0, signed_display = 0;
}

TEST_F(Views, OutputViewShowsTheRelitImageOutlineAndMarker) {
  std::fill(output, output + imageFloatsOut(), 0.0f);
  const int p0 = 0 * 64 + 0;  // the top left cell
  output[3 * p0 + 2] = 1.0f;
  output_select_x_min = 0.0f, output_select_x_max = 0.0296875f;  // the single cell (32, 31)
  output_select_y_min = 0.0f, output_select_y_max = 0.0296875f;
  main_x_min = -0.25f, main_x_max = 0.75f, main_y_min = -0.5f, main_y_max = 0.5f;
  for (int m : {1, 2, 3, 4, 5}) {
    mode = m;
    renderScene3();
    const Pixels p = readWindowFromScreen(subWindow3);
    EXPECT_TRUE(is(p, int(pixelOf(-0.94)), int(pixelOf(0.94)), 0, 0, 255)) << m;
    EXPECT_TRUE(is(p, int(pixelOf(-0.9)), int(pixelOf(0.94)), 0, 0, 0));  // the next cell
    // A one-cell outline: about 4 × 2.3 pixels of red around pixels 77..79.
    const int red = countOf(p, 255, 0, 0);
    EXPECT_GE(red, 4);
    EXPECT_LE(red, 16);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (is(p, x, y, 255, 0, 0)) {
          EXPECT_NEAR(x, 78, 2);
          EXPECT_NEAR(y, 78, 2);
        }
    const std::set<int> yellow = columnsOf(p, int(pixelOf(-0.25)), 255, 255, 0);
    if (m == 2 || m == 3 || m == 5)
      EXPECT_TRUE(near(yellow, {pixelOf(-0.25), pixelOf(0.75)})) << m;
    else
      EXPECT_TRUE(yellow.empty()) << m;
  }
}

TEST_F(Views, ColumnAndRowModesMarkTheirPixelInTheSmallViews) {
  std::fill(input, input + imageFloatsIn(), 1.0f);  // white and black behind the cyan marker: both differ
  std::fill(output, output + imageFloatsOut(), 0.0f);
  struct Case {
    int mode, view, col, row;
    int marked;  // the pixel index marked, or -1 for none
  } cases[] = {
      {2, 3, 2073, 5, 2073},  // Columns: the input view marks the projector pixel, cell (32, 25)
      {2, 3, 0, 5, 0},        // the top left cell
      {2, 4, 2073, 5, -1},    // the output view marks nothing in Columns mode
      {3, 4, 7, 4095, 4095},  // Rows: the output view marks the camera pixel, the bottom right cell
      {3, 3, 7, 4095, -1},   {1, 3, 2073, 2073, -1}, {4, 3, 2073, 2073, -1}, {5, 4, 2073, 2073, -1},
  };
  for (const Case& c : cases) {
    mode = c.mode, col_count = c.col, row_count = c.row;
    int window = subWindow2;
    if (c.view == 3) renderScene2();
    if (c.view == 4) renderScene3(), window = subWindow3;
    const Pixels p = readWindowFromScreen(window);
    const int cyan = countOf(p, 0, 255, 255);
    if (c.marked < 0) {
      EXPECT_EQ(cyan, 0) << "mode " << c.mode << " view " << c.view;
      continue;
    }
    // The cell of pixel k = x · 64 + y spans x · 1.9/64 − 0.95 .. (x + 1) · 1.9/64 − 0.95 across and the
    // same from the top down; its outline is about 4 × 2.3 pixels.
    const double c64 = 1.9 / 64, x0 = pixelOf(c.marked / 64 * c64 - 0.95),
                 y0 = pixelOf(0.95 - (c.marked % 64 + 1) * c64);
    EXPECT_GE(cyan, 4) << "mode " << c.mode;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (is(p, x, y, 0, 255, 255)) {
          EXPECT_GE(x + 1, x0 - 1) << c.marked;
          EXPECT_LE(x, x0 + 2.3 + 1) << c.marked;
          EXPECT_GE(y + 1, y0 - 1) << c.marked;
          EXPECT_LE(y, y0 + 2.3 + 1) << c.marked;
        }
  }
}

}  // namespace
