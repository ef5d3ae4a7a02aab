// The input view: the brush, the relight at the end of a stroke, the right-button restore and the region
// selection with its outline, bound or not.
#include "views/input_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pointer/pointer.h"
#include "state/state.h"
#include "transport/buffers.h"

namespace {

constexpr int kLeft = 0, kMiddle = 1, kRight = 2, kDown = 0, kUp = 1;

// --- Brush cells -------------------------------------------------------------------------------------------

TEST(InputBrush, CellCounts) {
  struct Case {
    int x0, y0;
    float radius;
    int square, cells;
  } cases[] = {
      {32, 31, 3.0f, 0, 29},                         // the 7 × 7 square less the 20 cells with i² + k² > 9
      {32, 31, 3.0f, 1, 49}, {32, 31, 0.0f, 0, 1},   // below 1 only the centre
      {32, 31, 0.99f, 1, 1}, {32, 31, 1.0f, 0, 5},   // the centre and its four neighbours
      {32, 31, 1.5f, 0, 9},                          // 2.25 ≥ 2: the corners too
      {32, 31, 2.0f, 0, 13},                         // 25 less the 8 cells at distance² 5 and the 4 at 8
      {0, 0, 3.0f, 0, 11},                           // one quadrant: 4 + 3 + 3 + 1
      {0, 0, 3.0f, 1, 16},   {63, 32, 3.0f, 1, 28},  // 4 columns of 7
      {63, 63, 3.0f, 0, 11}, {0, 31, 3.0f, 0, 18},   // the half-disc: columns 0..3 hold 7, 5, 5, 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(brushCellCount(c.x0, c.y0, c.radius, c.square), c.cells)
        << c.x0 << "," << c.y0 << " r " << c.radius << " square " << c.square;
}

TEST(InputBrush, LineCellsStepAlongTheLongerAxis) {
  // (0, 0) to (5, 2): six cells, each the row nearest y = 0.4 x; a column, one cell a row.
  std::vector<std::pair<int, int>> cells, back;
  forEachLineCell(0, 0, 5, 2, [&](int x, int y) { cells.push_back({x, y}); });
  const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  EXPECT_EQ(cells, want);
  forEachLineCell(3, 5, 3, 1, [&](int x, int y) { back.push_back({x, y}); });
  const std::vector<std::pair<int, int>> column = {{3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 1}};
  EXPECT_EQ(back, column);
}

TEST(InputBrush, StrokeCellsAreTheSweptBrushOnce) {
  // A square brush of radius 1 (3 × 3) swept from (10, 10) to (20, 10): rows 9 to 11, columns 9 to 21,
  // 39 cells, each visited once; at the grid's corner the sweep is clipped.
  std::vector<int> visits(64 * 64, 0);
  forEachStrokeCell(
      10, 10, 20, 10, 1.0f, 1, [&](int x, int y) { ++visits[x * 64 + y]; }, CellGrid{64, 64});
  int cells = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) {
      EXPECT_LE(visits[x * 64 + y], 1);
      const bool inside = x >= 9 && x <= 21 && y >= 9 && y <= 11;
      EXPECT_EQ(visits[x * 64 + y], inside ? 1 : 0) << x << ", " << y;
      cells += visits[x * 64 + y];
    }
  EXPECT_EQ(cells, 39);
  int corner = 0;
  forEachStrokeCell(
      0, 0, 0, 3, 1.0f, 1, [&](int, int) { ++corner; }, CellGrid{64, 64});
  EXPECT_EQ(corner, 2 * 5);  // columns 0 and 1, rows 0 to 4
  // The largest brush, 64 cells, covers every cell of a 64 × 64 grid from its centre.
  int all = 0;
  forEachStrokeCell(
      32, 32, 32, 32, 64.0f, 0, [&](int, int) { ++all; }, CellGrid{64, 64});
  EXPECT_EQ(all, 64 * 64);
}

TEST(InputBrush, RoundBrushKeepsTheDiscAtRadiusThree) {
  bool in[7][7] = {};
  forEachBrushCell(32, 31, 3.0f, 0, [&](int x, int y) { in[x - 29][y - 28] = true; });
  for (int i = -3; i <= 3; ++i)
    for (int k = -3; k <= 3; ++k) EXPECT_EQ(in[i + 3][k + 3], i * i + k * k <= 9) << i << "," << k;
}

// --- Grid cells and selection arithmetic -----------------------------------------------------------------

TEST(InputCells, PointerCellsClampAtTheEdge) {
  struct Case {
    float u;
    int column, row;
  } cases[] = {
      {0.0f, 32, 31},                           // fraction 0.5 of 64; rows from the top, 63 − 32
      {-73.0f / 77.0f, 0, 63},                  // (0.001948 / 1.9) · 64 = 0.066
      {73.0f / 77.0f, 63, 0},                   // 63.93
      {-0.95f, 0, 63},         {0.95f, 63, 0},  // the fraction rounds to 1: 64 and −1, clamped to the grid
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridColumn(c.u), c.column) << c.u;
    EXPECT_EQ(gridRow(c.u), c.row) << c.u;
  }
}

TEST(InputCells, SelectionRegionAndOutlineEitherDirection) {
  // Press cell (7, 11), current cell (42, 50): from the pixels (20, 30) and (100, 120) below.
  const float ax = -57.0f / 77.0f, ay = 47.0f / 77.0f, bx = 23.0f / 77.0f, by = -43.0f / 77.0f;
  for (const CellRegion& r : {selectCells(ax, ay, bx, by), selectCells(bx, by, ax, ay)}) {
    EXPECT_EQ(r.x_min, 7);
    EXPECT_EQ(r.x_max, 42);
    EXPECT_EQ(r.y_min, 11);
    EXPECT_EQ(r.y_max, 50);
    // Edges at multiples of 1.9 / 64 = 0.0296875 from −0.95 (x) and from 0.95 downwards (y).
    EXPECT_FLOAT_EQ(r.edge_x_min, -0.7421875f);  // 7 cells
    EXPECT_FLOAT_EQ(r.edge_x_max, 0.3265625f);   // 43 cells
    EXPECT_FLOAT_EQ(r.edge_y_max, 0.6234375f);   // 11 rows down: the top edge belongs to the smallest row
    EXPECT_FLOAT_EQ(r.edge_y_min, -0.5640625f);  // 51 rows down
  }
}

TEST(InputCells, EdgeSelectionStaysOnTheGrid) {
  const CellRegion r = selectCells(0.95f, 0.95f, -0.95f, -0.95f);
  EXPECT_EQ(r.x_min, 0);
  EXPECT_EQ(r.x_max, 63);
  EXPECT_EQ(r.y_min, 0);
  EXPECT_EQ(r.y_max, 63);
  EXPECT_FLOAT_EQ(r.edge_x_max, 0.95f);
  EXPECT_FLOAT_EQ(r.edge_y_max, 0.95f);
  EXPECT_FLOAT_EQ(r.edge_x_min, -0.95f);
  EXPECT_FLOAT_EQ(r.edge_y_min, -0.95f);
}

// --- Handlers over the real buffers ----------------------------------------------------------------------

class InputView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!T) allocateBuffers();
    // The identity transport: the camera sees exactly the input pattern, so output = input after a relight.
    std::fill(T, T + matrixFloats(), 0.0f);
    for (long i = 0; i < N_in; ++i)
      for (int c = 0; c < 3; ++c) T[(i * N_out + i) * 3 + c] = 1.0f;
  }
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
    std::fill(input_mask, input_mask + N_in, 1.0f);
    std::fill(input_pattern, input_pattern + imageFloatsIn(), 0.0f);
    std::fill(input, input + imageFloatsIn(), 0.0f);
    std::fill(output, output + imageFloatsOut(), 0.0f);
  }
  static int paintedCells() {
    int n = 0;
    for (int p = 0; p < N_in; ++p) n += input[3 * p] != 0.0f;
    return n;
  }
  static const float* pixel(const float* image, int x, int y) {
    return image + 3 * (x * kDefaultGridSide + y);
  }
};

TEST_F(InputView, PressPaintsTheBrushColourTimesTheMask) {
  current_light_color[0] = 0.25f, current_light_color[1] = 0.5f, current_light_color[2] = 1.0f;
  input_mask[32 * 64 + 31] = 0.5f;
  input_mask[34 * 64 + 33] = 0.0f;      // masked out: painted with 0
  processMouse2(kLeft, kDown, 77, 77);  // the centre pixel: cell (32, 31)
  EXPECT_EQ(paintedCells(), 28);        // 29 cells, one of them masked out
  EXPECT_EQ(pixel(input, 32, 31)[0], 0.125f);
  EXPECT_EQ(pixel(input, 32, 31)[1], 0.25f);
  EXPECT_EQ(pixel(input, 32, 31)[2], 0.5f);
  EXPECT_EQ(pixel(input, 35, 31)[1], 0.5f);  // distance 3 along a row
  EXPECT_EQ(pixel(input, 30, 29)[2], 1.0f);  // (−2, −2): 8 ≤ 9
  EXPECT_EQ(pixel(input, 35, 32)[0], 0.0f);  // (3, 1): 10 > 9
  EXPECT_EQ(pixel(input, 34, 33)[0], 0.0f);
  EXPECT_EQ(pixel(output, 32, 31)[0], 0.0f);  // no relight before the release
  // The pattern keeps the colour before the mask, masked-out cells too: what a save reloads from.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(pixel(input_pattern, 32, 31)[c], current_light_color[c]);
    EXPECT_EQ(pixel(input_pattern, 34, 33)[c], current_light_color[c]);
  }
  processMouse2(kLeft, kUp, 77, 77);  // the relight masks the pattern to the same input
  EXPECT_EQ(pixel(input, 32, 31)[0], 0.125f);
  EXPECT_EQ(pixel(input, 34, 33)[2], 0.0f);
}

TEST_F(InputView, PaintReplacesAndDragPaintsTheSegmentsBetweenMotionPoints) {
  current_light_color[0] = current_light_color[1] = current_light_color[2] = 0.75f;
  square_brush = 1;
  light_radius = 0.5f;                  // one cell
  processMouse2(kLeft, kDown, 77, 77);  // cell (32, 31)
  processMouseActiveMotion2(4, 4);      // cell (0, 0): the line there, one cell a column, 33 cells
  processMouseActiveMotion2(4, 150);    // cell (0, 63): column 0 down to row 63, 63 cells more
  EXPECT_EQ(paintedCells(), 33 + 63);
  EXPECT_EQ(pixel(input, 0, 0)[0], 0.75f);
  EXPECT_EQ(pixel(input, 16, 15)[0] + pixel(input, 16, 16)[0], 0.75f);  // the line's middle column
  for (int y = 0; y < 64; ++y) EXPECT_EQ(pixel(input, 0, y)[2], 0.75f) << y;
  EXPECT_EQ(pixel(input, 1, 40)[0], 0.0f);
  // The drag does not move the pointer record.
  EXPECT_FLOAT_EQ(x_up, 0.0f);
  current_light_color[0] = 0.25f;
  processMouseActiveMotion2(77, 77);
  EXPECT_EQ(pixel(input, 32, 31)[0], 0.25f);  // replaced, not added
}

TEST_F(InputView, EdgeBrushIsClippedAndOffSquarePaintsNothing) {
  processMouse2(kLeft, kDown, 4, 77);  // cell (0, 31): the half-disc
  EXPECT_EQ(paintedCells(), 18);
  std::fill(input, input + imageFloatsIn(), 0.0f);
  processMouseActiveMotion2(2, 77);  // −75/77 is off the square, though the brush would reach the grid
  processMouseActiveMotion2(77, 153);
  processMouseActiveMotion2(-5, 77);
  processMouseActiveMotion2(160, 77);
  EXPECT_EQ(paintedCells(), 0);
}

TEST_F(InputView, BrushNeedsAPressInThisView) {
  mouse_down = 1, window_selected = 4;  // a press in the output view
  processMouseActiveMotion2(77, 77);
  EXPECT_EQ(paintedCells(), 0);
  processMouse2(kLeft, kDown, 77, 77);
  processMouse2(kLeft, kUp, 77, 77);
  std::fill(input, input + imageFloatsIn(), 0.0f);
  processMouseActiveMotion2(77, 77);  // after the release: mouse_down is 0
  EXPECT_EQ(paintedCells(), 0);
}

TEST_F(InputView, ReleaseRelightsOncePerStroke) {
  processMouse2(kLeft, kDown, 77, 77);
  processMouseActiveMotion2(100, 100);
  EXPECT_EQ(pixel(output, 32, 31)[0], 0.0f);
  processMouse2(kLeft, kUp, 100, 100);
  // With the identity transport the relit image is the painted pattern.
  for (int k = 0; k < imageFloatsIn(); ++k) ASSERT_EQ(output[k], input[k]) << k;
  EXPECT_EQ(pixel(output, 32, 31)[1], 1.0f);
  EXPECT_EQ(mouse_down, 0);
}

TEST_F(InputView, ReleaseAfterAPressElsewhereDoesNotRelight) {
  processMouse2(kLeft, kDown, 77, 77);
  window_selected = 2;
  processMouse2(kLeft, kUp, 77, 77);
  EXPECT_EQ(pixel(output, 32, 31)[0], 0.0f);
}

TEST_F(InputView, RightButtonRestoresTheStartUpInput) {
  for (int p = 0; p < N_in; ++p) input_mask[p] = float(p % 5) * 0.25f;
  input_x_min = 5;
  processMouse2(kRight, kDown, 77, 77);  // in paint mode: paint, then restore over it
  for (int p = 0; p < N_in; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(input[3 * p + c], input_mask[p]) << p;
  EXPECT_EQ(right_click, 1);
  EXPECT_EQ(input_x_min, 5);           // paint mode leaves the regions
  processMouse2(kRight, kUp, 77, 77);  // and its release relights from the restored input
  for (int k = 0; k < imageFloatsIn(); ++k) ASSERT_EQ(output[k], input[k]) << k;
}

// --- Selection through the handlers --------------------------------------------------------------------

class InputSelect : public InputView {
 protected:
  void SetUp() override {
    InputView::SetUp();
    paint_light = 0;
  }
  void select(int x0, int y0, int x1, int y1, int button = kLeft) {
    processMouse2(button, kDown, x0, y0);
    processMouseActiveMotion2((x0 + x1) / 2, (y0 + y1) / 2);
    processMouseActiveMotion2(x1, y1);
    processMouse2(button, kUp, x1, y1);
  }
  static void expectInputRegion(int x_min, int x_max, int y_min, int y_max) {
    EXPECT_EQ(input_x_min, x_min);
    EXPECT_EQ(input_x_max, x_max);
    EXPECT_EQ(input_y_min, y_min);
    EXPECT_EQ(input_y_max, y_max);
  }
  static void expectOutputRegion(int x_min, int x_max, int y_min, int y_max) {
    EXPECT_EQ(output_x_min, x_min);
    EXPECT_EQ(output_x_max, x_max);
    EXPECT_EQ(output_y_min, y_min);
    EXPECT_EQ(output_y_max, y_max);
  }
};

TEST_F(InputSelect, DragSelectsTheSameRegionEitherWay) {
  // Pixels (20, 30) and (100, 120) lie in cells (7, 11) and (42, 50).
  const int drags[][4] = {{20, 30, 100, 120}, {100, 120, 20, 30}, {20, 120, 100, 30}, {100, 30, 20, 120}};
  for (const auto& d : drags) {
    resetViewerState();
    paint_light = 0;
    select(d[0], d[1], d[2], d[3]);
    expectInputRegion(7, 42, 11, 50);
    EXPECT_FLOAT_EQ(light_select_x_min, -0.7421875f);
    EXPECT_FLOAT_EQ(light_select_x_max, 0.3265625f);
    EXPECT_FLOAT_EQ(light_select_y_min, -0.5640625f);
    EXPECT_FLOAT_EQ(light_select_y_max, 0.6234375f);
    expectOutputRegion(0, 63, 0, 63);  // not bound
  }
  EXPECT_EQ(paintedCells(), 0);  // selecting paints nothing
}

TEST_F(InputSelect, DragFollowsThePointerBeforeTheRelease) {
  processMouse2(kLeft, kDown, 20, 30);
  processMouseActiveMotion2(77, 77);
  expectInputRegion(7, 32, 11, 31);
  EXPECT_FLOAT_EQ(x_up, 0.0f);
}

TEST_F(InputSelect, ClickSelectsOneCellWithItsBorder) {
  processMouse2(kLeft, kDown, 77, 77);
  processMouse2(kLeft, kUp, 77, 77);
  expectInputRegion(32, 32, 31, 31);
  // Cell (32, 31): x from 32 · 0.0296875 − 0.95 = 0, y from 0.95 − 32 · 0.0296875 = 0.
  EXPECT_FLOAT_EQ(light_select_x_min, 0.0f);
  EXPECT_FLOAT_EQ(light_select_x_max, 0.0296875f);
  EXPECT_NEAR(light_select_y_min, 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(light_select_y_max, 0.0296875f);
}

TEST_F(InputSelect, DragStartingOffTheSquareChangesNothing) {
  processMouse2(kLeft, kDown, 1, 1);
  processMouseActiveMotion2(77, 77);
  processMouseActiveMotion2(100, 100);
  processMouse2(kLeft, kUp, 100, 100);
  expectInputRegion(0, 63, 0, 63);
  EXPECT_EQ(light_select_x_min, -0.95f);
  // Nor does a drag that ends off it at the release: the last on-square motion stands.
  processMouse2(kLeft, kDown, 77, 77);
  processMouseActiveMotion2(100, 120);
  processMouse2(kLeft, kUp, 153, 120);
  EXPECT_EQ(input_x_max, 42);
}

TEST_F(InputSelect, BoundSelectionSetsBothRegions) {
  lock_select = 1;
  select(100, 120, 20, 30, kMiddle);
  expectInputRegion(7, 42, 11, 50);
  expectOutputRegion(7, 42, 11, 50);
  EXPECT_EQ(output_select_x_min, light_select_x_min);
  EXPECT_EQ(output_select_x_max, light_select_x_max);
  EXPECT_EQ(output_select_y_min, light_select_y_min);
  EXPECT_EQ(output_select_y_max, light_select_y_max);
}

TEST_F(InputSelect, RightButtonResetsRegionsAndRestoresAndRelightsInput) {
  for (bool bound : {false, true}) {
    resetViewerState();
    paint_light = 0;
    lock_select = bound;
    input_x_min = 3, input_y_max = 9, light_select_x_min = 0.1f, light_select_y_max = 0.2f;
    output_x_min = 4, output_y_max = 8, output_select_x_min = 0.3f;
    std::fill(input, input + imageFloatsIn(), 0.5f);
    std::fill(output, output + imageFloatsOut(), 0.25f);
    processMouse2(kRight, kDown, 77, 77);
    expectInputRegion(0, 63, 0, 63);
    EXPECT_EQ(light_select_x_min, -0.95f);
    EXPECT_EQ(light_select_y_max, 0.95f);
    if (bound) {
      expectOutputRegion(0, 63, 0, 63);
      EXPECT_EQ(output_select_x_min, -0.95f);
    } else {
      EXPECT_EQ(output_x_min, 4);
      EXPECT_EQ(output_select_x_min, 0.3f);
    }
    EXPECT_EQ(input[0], 1.0f);  // the mask
    // Relit at the press, so a save at any time finds the output of this input (the identity transport
    // shows the input); the right release selects nothing.
    for (int k = 0; k < imageFloatsIn(); ++k) ASSERT_EQ(output[k], input[k]) << k;
    processMouse2(kRight, kUp, 100, 100);
    expectInputRegion(0, 63, 0, 63);
  }
}

TEST_F(InputSelect, DragAfterARightPressSelects) {
  processMouse2(kRight, kDown, 20, 30);
  processMouseActiveMotion2(100, 120);
  expectInputRegion(7, 42, 11, 50);
}

TEST_F(InputSelect, PaintModeSelectsNothing) {
  paint_light = 1;
  x_down = 0.0f, y_down = 0.0f, x_up = 0.5f, y_up = 0.5f;
  make_selection(kLeft);
  make_selection1(kLeft);
  expectInputRegion(0, 63, 0, 63);
  expectOutputRegion(0, 63, 0, 63);
  paint_light = 0;
  make_selection(kRight);
  make_selection1(kRight);
  expectInputRegion(0, 63, 0, 63);
  make_selection(kLeft);
  expectInputRegion(32, 48, 15, 31);  // 0.5 → (1.45 / 1.9) · 64 = 48.8; row 63 − 48 = 15
}

}  // namespace

// --- Live relighting and undo ---------------------------------------------------------------------------

namespace {
constexpr double kAnyTime = 1e9;  // a budget every relight keeps
std::vector<float> inputNow() { return std::vector<float>(input, input + imageFloatsIn()); }
bool outputIs(const std::vector<float>& image) { return std::equal(image.begin(), image.end(), output); }
}  // namespace

TEST_F(InputView, StrokeIsRelitOncePerChangeWhileDrawn) {
  square_brush = 1, light_radius = 0.5f;
  processMouse2(kLeft, kDown, 77, 77);
  EXPECT_TRUE(outputIs(std::vector<float>(imageFloatsOut(), 0.0f)));  // nothing before the frame
  ASSERT_TRUE(relightWhilePainting(kAnyTime));  // a quick first relight is whole: the picture catches up
  EXPECT_TRUE(outputIs(inputNow()));
  EXPECT_EQ(pixel(output, 32, 31)[0], 1.0f);
  EXPECT_FALSE(relightWhilePainting(kAnyTime));  // nothing new since
  processMouseActiveMotion2(4, 4);
  ASSERT_TRUE(relightWhilePainting(kAnyTime));
  EXPECT_EQ(pixel(output, 0, 0)[2], 1.0f);
  // Later steps add only what they changed: however slow a whole relight, every change shows next frame.
  processMouseActiveMotion2(150, 150);
  ASSERT_TRUE(relightWhilePainting(0.0));
  EXPECT_EQ(pixel(output, 63, 63)[2], 1.0f);
  EXPECT_TRUE(outputIs(inputNow()));
  processMouse2(kLeft, kUp, 150, 150);
  processMouse2(kLeft, kDown, 77, 150);  // a slow machine's first change too, from the picture of the press
  ASSERT_TRUE(relightWhilePainting(0.0));
  EXPECT_EQ(pixel(output, 32, 63)[2], 1.0f);
  for (int step = 0; step < 5; ++step) {
    processMouseActiveMotion2(10 + 20 * step, 150);
    ASSERT_TRUE(relightWhilePainting(0.0)) << step;
    EXPECT_TRUE(outputIs(inputNow())) << step;
  }
  processMouse2(kLeft, kUp, 150, 150);  // the release relights as always
  EXPECT_TRUE(outputIs(inputNow()));
  EXPECT_EQ(relight_pending, 0);
}

TEST_F(InputView, NoLiveRelightOutsideAStroke) {
  processMouse2(kLeft, kDown, 77, 77);
  processMouse2(kLeft, kUp, 77, 77);
  std::fill(output, output + imageFloatsOut(), 0.0f);
  EXPECT_FALSE(relightWhilePainting(kAnyTime));
  paint_light = 0;  // a selection drag changes no pattern
  processMouse2(kLeft, kDown, 77, 77);
  processMouseActiveMotion2(100, 100);
  EXPECT_FALSE(relightWhilePainting(kAnyTime));
  EXPECT_TRUE(outputIs(std::vector<float>(imageFloatsOut(), 0.0f)));
}

TEST_F(InputView, UndoAndRedoStrokesAndRestores) {
  square_brush = 1, light_radius = 0.5f;
  std::fill(input_mask, input_mask + N_in, 0.5f);  // each step back masks its pattern once, not twice
  const auto stroke = [](float colour, int x, int y) {
    current_light_color[0] = current_light_color[1] = current_light_color[2] = colour;
    processMouse2(kLeft, kDown, x, y);
    processMouse2(kLeft, kUp, x, y);
  };
  std::vector<std::vector<float>> seen = {inputNow()};
  stroke(0.5f, 77, 77);
  seen.push_back(inputNow());
  stroke(0.25f, 4, 4);
  seen.push_back(inputNow());
  processMouse2(kRight, kDown, 100, 100);  // restore from the mask
  processMouse2(kRight, kUp, 100, 100);
  seen.push_back(inputNow());
  EXPECT_EQ(input[0], 0.5f);
  processMouse2(kLeft, kDown, 2, 77);  // off the image square: no change, no step
  processMouse2(kLeft, kUp, 2, 77);

  for (int back = 2; back >= 0; --back) {
    ASSERT_TRUE(undoPatternChange());
    EXPECT_TRUE(inputNow() == seen[back]) << back;
    EXPECT_TRUE(outputIs(seen[back])) << back;  // relit after each step
  }
  EXPECT_FALSE(undoPatternChange());
  ASSERT_TRUE(redoPatternChange());
  ASSERT_TRUE(redoPatternChange());
  EXPECT_TRUE(outputIs(seen[2]));
  stroke(0.75f, 150, 150);  // a new stroke drops the step still to redo
  EXPECT_FALSE(redoPatternChange());
  ASSERT_TRUE(undoPatternChange());
  EXPECT_TRUE(inputNow() == seen[2]);
  processMouse2(kLeft, kDown, 77, 77);  // no undo while a button is held
  EXPECT_FALSE(undoPatternChange());
}
