// The main view's camera: the easing, the zoom rectangle, the pan, the reset, the click rectangle and the
// value probe, driven through the real handlers with the modifier query set by the test.
#include "views/main_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pointer/pointer.h"
#include "render/tile_levels.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/extract.h"

namespace {

constexpr int kLeft = 0, kRight = 2, kDown = 0, kUp = 1;
constexpr int kShift = 1, kCtrl = 2;
constexpr float kH = 233.0f;  // half size of the 466-pixel main view

// Normalised window coordinates of a main-view pixel, as the pointer mapping gives them.
float nx(int x) { return float(x - 233) / kH; }
float ny(int y) { return float(233 - y) / kH; }

class MainView : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
  }
  void TearDown() override { setModifierOverride(0); }
  void drag(int x0, int y0, int x1, int y1, int button = kLeft, int mods = 0) {
    setModifierOverride(mods);
    processMouse(button, kDown, x0, y0);
    processMouseActiveMotion(x1, y1);
    processMouse(button, kUp, x1, y1);
  }
  static void expectTarget(float x_min, float x_max, float y_min, float y_max, float tol = 1e-6f) {
    EXPECT_NEAR(target_main_x_min, x_min, tol);
    EXPECT_NEAR(target_main_x_max, x_max, tol);
    EXPECT_NEAR(target_main_y_min, y_min, tol);
    EXPECT_NEAR(target_main_y_max, y_max, tol);
  }
};

// --- Easing
// -------------------------------------------------------------------------------------------------

TEST(MainViewEasing, OneStepClosesOneOverWeightPlusOne) {
  struct Case {
    float value, target;
    int a;
    double want;  // a·value + target over a + 1, by hand
  } cases[] = {
      {1.0f, 0.0f, 100, 100.0 / 101.0},   // 0.990099
      {-1.0f, 0.5f, 100, -99.5 / 101.0},  // -0.985149
      {1.0f, 0.0f, 250, 250.0 / 251.0},   // 0.996016, the slow start after a reset
      {0.25f, 0.25f, 100, 0.25},          // at the target it stays
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(easeTowards(c.value, c.target, c.a), float(c.want));
}

TEST_F(MainView, UpdateCameraEasesBoundsAndFadeTogether) {
  target_main_x_min = target_main_x_max = target_main_y_min = target_main_y_max = 0;
  updatecamera();
  EXPECT_FLOAT_EQ(main_x_max, 100.0f / 101.0f);
  EXPECT_FLOAT_EQ(main_x_min, -100.0f / 101.0f);
  EXPECT_FLOAT_EQ(main_y_max, 100.0f / 101.0f);
  EXPECT_FLOAT_EQ(main_y_min, -100.0f / 101.0f);
  EXPECT_FLOAT_EQ(fade, 1.0f / 101.0f);  // (100·0 + 1) / 101
  EXPECT_EQ(animation, 100);             // the resting weight is not lowered
}

TEST_F(MainView, DistanceHalvesAfterSeventyFrames) {
  // (100/101)^69 = 0.5033 and (100/101)^70 = 0.4983.
  target_main_x_min = target_main_x_max = target_main_y_min = target_main_y_max = 0;
  for (int frame = 0; frame < 69; ++frame) updatecamera();
  EXPECT_GT(main_x_max, 0.5f);
  EXPECT_NEAR(main_x_max, 0.5033, 1e-4);
  updatecamera();
  EXPECT_LT(main_x_max, 0.5f);
  EXPECT_NEAR(main_x_max, 0.4983, 1e-4);
  EXPECT_NEAR(main_y_min, -0.4983, 1e-4);
}

TEST_F(MainView, ResetSlowStartRunsOutAfter150Frames) {
  animation = 250;
  target_main_x_max = 0;
  updatecamera();
  EXPECT_EQ(animation, 249);
  EXPECT_FLOAT_EQ(main_x_max, 250.0f / 251.0f);  // the first step closes 1/251
  for (int frame = 1; frame < 150; ++frame) updatecamera();
  EXPECT_EQ(animation, 100);
  updatecamera();
  EXPECT_EQ(animation, 100);
}

// --- Plane mapping and compound_main -----------------------------------------------------------------------

TEST(MainViewPlane, MapsWindowEdgesOntoVisibleWindow) {
  struct Case {
    float u, lo, hi, want;
  } cases[] = {
      {-1.0f, -1.0f, 1.0f, -1.0f}, {1.0f, -1.0f, 1.0f, 1.0f}, {0.3f, -1.0f, 1.0f, 0.3f},
      {-1.0f, 0.0f, 1.0f, 0.0f},   {1.0f, 0.0f, 1.0f, 1.0f},  {0.0f, 0.0f, 1.0f, 0.5f},
      {0.5f, -0.5f, 0.5f, 0.25f},  {2.0f, -0.5f, 0.5f, 1.0f},  // the beyond sentinel lands past the edge
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(planeMap(c.u, c.lo, c.hi), c.want) << c.u << " " << c.lo;
}

TEST_F(MainView, CompoundMainSquaresAroundTheCentre) {
  struct Case {
    float x_min, x_max, y_min, y_max;                      // rectangle, normalised coordinates
    float vx_min, vx_max, vy_min, vy_max;                  // visible window
    float want_x_min, want_x_max, want_y_min, want_y_max;  // by hand
  } cases[] = {
      // Wider than high: 1.0 × 0.2 becomes 1.0 × 1.0 about the same centre.
      {-0.5f, 0.5f, -0.1f, 0.1f, -1, 1, -1, 1, -0.5f, 0.5f, -0.5f, 0.5f},
      // Higher than wide: 0.1 × 0.8 centred at x 0.25 becomes 0.8 × 0.8.
      {0.2f, 0.3f, -0.4f, 0.4f, -1, 1, -1, 1, -0.15f, 0.65f, -0.4f, 0.4f},
      // Equal sides change nothing.
      {-0.2f, 0.2f, 0.1f, 0.5f, -1, 1, -1, 1, -0.2f, 0.2f, 0.1f, 0.5f},
      // Through a zoomed visible window [0, 1]²: the window's right upper quarter is [0.5, 1]².
      {0.0f, 1.0f, 0.0f, 1.0f, 0, 1, 0, 1, 0.5f, 1.0f, 0.5f, 1.0f},
      {-1.0f, 1.0f, -1.0f, 1.0f, 0, 1, 0, 1, 0.0f, 1.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    target_main_x_min = c.x_min, target_main_x_max = c.x_max, target_main_y_min = c.y_min,
    target_main_y_max = c.y_max;
    main_x_min = c.vx_min, main_x_max = c.vx_max, main_y_min = c.vy_min, main_y_max = c.vy_max;
    compound_main();
    expectTarget(c.want_x_min, c.want_x_max, c.want_y_min, c.want_y_max);
  }
}

TEST_F(MainView, ClickWindowHelpers) {
  main_x_min = 0, main_x_max = 1, main_y_min = -1, main_y_max = 0;
  float px = 0, py = 0;
  compound_value_check(0.0f, 0.0f, &px, &py);
  EXPECT_FLOAT_EQ(px, 0.5f);
  EXPECT_FLOAT_EQ(py, -0.5f);
  generate_click_window(0.4f, -0.2f, -0.3f, 0.6f);
  EXPECT_EQ(click_main_x_min, -0.3f);
  EXPECT_EQ(click_main_x_max, 0.4f);
  EXPECT_EQ(click_main_y_min, -0.2f);
  EXPECT_EQ(click_main_y_max, 0.6f);
  compound_main_click();
  EXPECT_FLOAT_EQ(click_main_x_min, 0.35f);  // 0 + (−0.3 + 1) / 2 × 1
  EXPECT_FLOAT_EQ(click_main_x_max, 0.7f);
  EXPECT_FLOAT_EQ(click_main_y_min, -0.6f);
  EXPECT_FLOAT_EQ(click_main_y_max, -0.2f);
}

// --- Release: tolerance, zoom, pan, reset ----------------------------------------------------------------

TEST(MainViewTolerance, FourPixelsEitherWay) {
  struct Case {
    int down, now;
    bool within;
  } cases[] = {{100, 100, true},  {100, 96, true}, {100, 104, true}, {100, 95, false},
               {100, 105, false}, {0, 466, false}, {-3, 1, true},    {2000000000, -2000000000, false}};
  for (const Case& c : cases)
    EXPECT_EQ(withinClickTolerance(c.down, c.now), c.within) << c.down << " " << c.now;
}

TEST_F(MainView, ZoomNeedsMoreThanFourPixelsOnBothAxes) {
  struct Case {
    int dx, dy;
    bool zooms;
  } cases[] = {
      // Within 4 pixels on either axis, however long the drag on the other: nothing.
      {0, 0, false},     {4, 4, false}, {-4, -4, false}, {4, 150, false}, {150, 4, false},
      {-150, -3, false}, {5, 5, true},  {-5, -5, true},  {5, -120, true},
  };
  for (const Case& c : cases) {
    resetViewerState();
    drag(200, 200, 200 + c.dx, 200 + c.dy);
    const bool moved = target_main_x_min != -1.0f || target_main_x_max != 1.0f ||
                       target_main_y_min != -1.0f || target_main_y_max != 1.0f;
    EXPECT_EQ(moved, c.zooms) << c.dx << " " << c.dy;
    EXPECT_EQ(click_window, 0);
  }
}

TEST_F(MainView, NarrowDragZoomsToSquareAsHighAsTheDrag) {
  // 5 pixels wide, 100 high: a square of side 100/233 about the dragged rectangle's centre.
  drag(100, 100, 105, 200);
  const float side = 100.0f / kH;
  const float cx = (102.5f - 233.0f) / kH, cy = (233.0f - 150.0f) / kH;
  expectTarget(cx - side / 2, cx + side / 2, cy - side / 2, cy + side / 2, 1e-5f);
  // The click rectangle drawn during the drag stays the thin rectangle.
  EXPECT_NEAR(click_main_x_max - click_main_x_min, 5.0f / kH, 1e-5f);
  EXPECT_NEAR(click_main_y_max - click_main_y_min, 100.0f / kH, 1e-5f);
  EXPECT_EQ(animation, 100);  // a zoom eases with the current weight
}

TEST_F(MainView, ZoomMapsThroughTheVisibleWindowOfTheRelease) {
  main_x_min = 0, main_x_max = 1, main_y_min = 0, main_y_max = 1;
  // Pixels 233 and 466 are the window's middle and right edge; 466 is beyond it: the sentinel 2.
  drag(233, 233, 350, 116);
  // Rectangle [0, 117/233] × [0, 117/233] in window coordinates, already square.
  const float hi = 117.0f / kH;
  expectTarget(0.5f, 0.5f + hi * 0.5f, 0.5f, 0.5f + hi * 0.5f, 1e-5f);
}

TEST_F(MainView, ShiftAlonePansWithThePointer) {
  // Dragging right and down by (100, 50) pixels moves the window left and up by (100, 50)/233 of its half
  // width.
  drag(100, 100, 200, 150, kLeft, kShift);
  const float dx = -100.0f / kH, dy = 50.0f / kH;
  expectTarget(-1 + dx, 1 + dx, -1 + dy, 1 + dy, 1e-6f);
}

TEST_F(MainView, PanStartsFromTheVisibleWindowWithItsHalfWidth) {
  main_x_min = -0.5f, main_x_max = 0.5f, main_y_min = 0.0f, main_y_max = 0.4f;  // w from x: 0.5
  target_main_x_min = 0.1f, target_main_x_max = 0.2f;  // a zoom still running is dropped
  drag(300, 300, 200, 250, kLeft, kShift);
  const float d = (nx(300) - nx(200)) * 0.5f, e = (ny(300) - ny(250)) * 0.5f;
  expectTarget(-0.5f + d, 0.5f + d, 0.0f + e, 0.4f + e, 1e-6f);
}

TEST_F(MainView, ShiftDragPansOnAnyAxisAndFollowsThePointerWhileHeld) {
  struct Case {
    int dx, dy;
  } cases[] = {{100, 0}, {0, -60}, {3, 0}, {-150, 2}, {40, 40}};
  for (const Case& c : cases) {
    resetViewerState();
    setModifierOverride(kShift);
    processMouse(kLeft, kDown, 200, 200);
    // Halfway through the drag the visible window is already there, and so is the target: no easing.
    processMouseActiveMotion(200 + c.dx / 2, 200 + c.dy / 2);
    const float hx = -float(c.dx / 2) / kH, hy = float(c.dy / 2) / kH;
    EXPECT_NEAR(main_x_min, -1 + hx, 1e-6f) << c.dx << " " << c.dy;
    EXPECT_NEAR(main_y_max, 1 + hy, 1e-6f) << c.dx << " " << c.dy;
    expectTarget(main_x_min, main_x_max, main_y_min, main_y_max, 0);
    processMouseActiveMotion(200 + c.dx, 200 + c.dy);
    processMouse(kLeft, kUp, 200 + c.dx, 200 + c.dy);
    const float dx = -float(c.dx) / kH, dy = float(c.dy) / kH;
    expectTarget(-1 + dx, 1 + dx, -1 + dy, 1 + dy, 1e-6f);
    EXPECT_NEAR(main_x_min, -1 + dx, 1e-6f);
    EXPECT_EQ(pan_drag, 0);
  }
}

TEST_F(MainView, LivePanFollowsThePointerBeyondTheView) {
  setModifierOverride(kShift);
  processMouse(kLeft, kDown, 400, 200);
  processMouseActiveMotion(600, 200);  // 134 pixels right of the view's edge: no sentinel
  EXPECT_NEAR(main_x_min, -1 - 200.0f / kH, 1e-6f);
  processMouse(kLeft, kUp, 600, 200);
  expectTarget(-1 - 200.0f / kH, 1 - 200.0f / kH, -1, 1, 1e-6f);
}

TEST_F(MainView, ClickRectangleReleasedWithShiftPansAlongOneAxis) {
  setModifierOverride(0);
  processMouse(kLeft, kDown, 100, 100);
  processMouseActiveMotion(200, 102);
  setModifierOverride(kShift);
  processMouse(kLeft, kUp, 200, 102);
  expectTarget(-1 - 100.0f / kH, 1 - 100.0f / kH, -1 + 2.0f / kH, 1 + 2.0f / kH, 1e-6f);
}

TEST_F(MainView, ShiftWithAnotherModifierZooms) {
  drag(100, 100, 200, 200, kLeft, kShift | kCtrl);
  const float lo = nx(100), hi = nx(200);  // a square drag: the rectangle as it is
  expectTarget(lo, hi, ny(200), ny(100), 1e-6f);
}

TEST_F(MainView, ReleaseDecidesPanOrZoomByItsOwnModifiers) {
  // A click rectangle released with Shift pans.
  setModifierOverride(0);
  processMouse(kLeft, kDown, 100, 100);
  EXPECT_EQ(click_window, 1);
  processMouseActiveMotion(200, 150);
  setModifierOverride(kShift);
  processMouse(kLeft, kUp, 200, 150);
  expectTarget(-1 - 100.0f / kH, 1 - 100.0f / kH, -1 + 50.0f / kH, 1 + 50.0f / kH);

  // A Shift drag released without Shift zooms.
  resetViewerState();
  setModifierOverride(kShift);
  processMouse(kLeft, kDown, 100, 100);
  EXPECT_EQ(click_window, 0);
  processMouseActiveMotion(200, 200);
  EXPECT_EQ(click_main_x_min, -1.0f);  // a Shift drag draws no click rectangle
  setModifierOverride(0);
  processMouse(kLeft, kUp, 200, 200);
  expectTarget(nx(100), nx(200), ny(200), ny(100));
}

TEST_F(MainView, RightReleaseResetsWithoutTolerance) {
  target_main_x_min = 0.1f, target_main_x_max = 0.3f, target_main_y_min = 0.1f, target_main_y_max = 0.3f;
  click_main_x_min = 0.2f;
  processMouse(kRight, kDown, 50, 50);
  processMouseActiveMotion(300, 300);  // a right drag first shows a click rectangle
  EXPECT_NE(click_main_x_max, 1.0f);
  processMouse(kRight, kUp, 300, 300);
  expectTarget(-1, 1, -1, 1, 0);
  EXPECT_EQ(click_main_x_min, -1.0f);
  EXPECT_EQ(click_main_x_max, 1.0f);
  EXPECT_EQ(click_main_y_min, -1.0f);
  EXPECT_EQ(click_main_y_max, 1.0f);
  EXPECT_EQ(animation, 250);

  // Without any movement too.
  target_main_x_min = 0.1f;
  animation = 100;
  processMouse(kRight, kDown, 50, 50);
  processMouse(kRight, kUp, 50, 50);
  EXPECT_EQ(target_main_x_min, -1.0f);
  EXPECT_EQ(animation, 250);
}

TEST_F(MainView, ReleaseAfterPressElsewhereOnlyClearsAndStores) {
  processMouse(kLeft, kDown, 100, 100);
  window_selected = 3;  // a press in the input view came in between
  processMouse(kRight, kUp, 300, 400);
  EXPECT_EQ(click_window, 0);
  EXPECT_FLOAT_EQ(x_up, nx(300));
  EXPECT_FLOAT_EQ(y_up, ny(400));
  expectTarget(-1, 1, -1, 1, 0);
  EXPECT_EQ(animation, 100);
}

TEST_F(MainView, PressStoresThePointerRecord) {
  processMouse(kLeft, kDown, 10, 400);
  EXPECT_EQ(window_selected, 1);
  EXPECT_EQ(mouse_x_down, 10);
  EXPECT_EQ(mouse_y_down, 400);
  EXPECT_FLOAT_EQ(x_down, nx(10));
  EXPECT_FLOAT_EQ(y_down, ny(400));
  EXPECT_EQ(x_up, x_down);
  EXPECT_EQ(y_up, y_down);
  EXPECT_EQ(mouse_down, 0);  // the main view does not set it
}

TEST_F(MainView, ClickRectangleFollowsTheDragInThePlane) {
  main_x_min = 0, main_x_max = 1, main_y_min = 0, main_y_max = 1;
  fade = 0.7f;
  processMouse(kLeft, kDown, 300, 50);
  processMouseActiveMotion(100, 200);  // up-left of the press: min and max swap
  // With the visible window 0..1 on both axes the plane point under pixel (x, y) is (x / 466, 1 - y / 466).
  EXPECT_NEAR(click_main_x_min, 100.0 / 466, 1e-6);  // 0.214592
  EXPECT_NEAR(click_main_x_max, 300.0 / 466, 1e-6);  // 0.643777
  EXPECT_NEAR(click_main_y_min, 266.0 / 466, 1e-6);  // 0.570815
  EXPECT_NEAR(click_main_y_max, 416.0 / 466, 1e-6);  // 0.892704
  EXPECT_EQ(fade, 0.0f);
  EXPECT_FLOAT_EQ(x_up, nx(300));  // the drag leaves x_up at the press

  // Beyond the right or bottom edge the pointer maps to (2, 2) on both axes.
  processMouseActiveMotion(500, 100);
  // Normalised 2 lies half a window beyond the edge: plane 1.5.
  EXPECT_FLOAT_EQ(click_main_x_max, 1.5f);
  EXPECT_FLOAT_EQ(click_main_y_max, 1.5f);
}

// --- Value probe
// ---------------------------------------------------------------------------------------------

TEST(MainViewProbeIndex, ColumnAndRowOnAndNearTheEdge) {
  resetViewerState();
  struct Case {
    float p;
    int column, row;  // columns from the left edge, rows from the top edge
  } cases[] = {
      {0.0f, 2048, 2048},  // the middle: fraction 0.5 of 4096
      {-0.95f, 0, 4095},   // left edge; bottom edge, where the fraction 1 gives 4096, clamped
      {0.95f, 4095, 0},    // right edge: 4096 clamped; top edge
      {-221.0f / 233.0f, 3,
       4092},  // (0.0015021 / 1.9) · 4096 = 3.238; (1 − 0.0015021 / 1.9) · 4096 = 4092.76
      {221.0f / 233.0f, 4092, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probeColumn(c.p), c.column) << c.p;
    EXPECT_EQ(probeRow(c.p), c.row) << c.p;
  }
}

TEST(MainViewProbeIndex, AfterExtractionStaysInsideTheShownBlock) {
  resetViewerState();
  texture_max = texture_max_rows = 9.0f / 4096.0f;  // a 9 × 9-texel block
  EXPECT_EQ(probeColumn(0.0f), 4);                  // 0.5 · 9 = 4.5
  EXPECT_EQ(probeColumn(0.95f), 8);                 // 9 at the edge, clamped to the block's last texel
  EXPECT_EQ(probeRow(-0.95f), 8);
  EXPECT_EQ(probeRow(0.95f), 0);
}

TEST(MainViewProbeIndex, EdgeIsInsideAndJustBeyondIsOutside) {
  EXPECT_TRUE(onImageSquare(0.95f));
  EXPECT_TRUE(onImageSquare(-0.95f));
  EXPECT_FALSE(onImageSquare(std::nextafter(0.95f, 2.0f)));
  EXPECT_FALSE(onImageSquare(std::nextafter(-0.95f, -2.0f)));
  EXPECT_FALSE(onImageSquare(2.0f));
  EXPECT_FALSE(onImageSquare(-2.0f));
}

// After an "Update" of a k-pixel region the right and bottom edges read the block's last column and row,
// k − 1, on grids whose pixel count is not a power of two, where k / N is no exact float.
TEST(MainViewProbeIndex, AfterAnUpdateTheEdgesReadTheBlocksLastColumnAndRow) {
  struct Case {
    int w, h;          // both grids
    int x_max, y_max;  // the region from (0, 0), of (x_max + 1) · (y_max + 1) pixels
  } cases[] = {{40, 30, 6, 6}, {20, 20, 6, 6}, {24, 24, 2, 4}, {40, 30, 0, 0}, {64, 64, 2, 2}};
  for (const Case& c : cases) {
    if (T) releaseBuffers();
    setGridSizes(c.w, c.h, c.w, c.h);
    allocateBuffers();
    resetViewerState();
    std::fill(T, T + matrixFloats(), 0.0f);
    input_x_min = output_x_min = 0, input_y_min = output_y_min = 0;
    input_x_max = output_x_max = c.x_max, input_y_max = output_y_max = c.y_max;
    update_T();
    const int k = (c.x_max + 1) * (c.y_max + 1);
    ASSERT_EQ(submatrix_inputs, k);
    EXPECT_EQ(probeColumn(0.95f), k - 1) << c.w << " x " << c.h << ", " << k << " pixels";
    EXPECT_EQ(probeRow(-0.95f), k - 1) << c.w << " x " << c.h << ", " << k << " pixels";
    EXPECT_EQ(probeColumn(-0.95f), 0);
  }
  releaseBuffers();
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
  allocateBuffers();
  resetViewerState();
}

class MainViewProbe : public MainView {
 protected:
  static void SetUpTestSuite() {
    if (!outputT) allocateBuffers();
  }
  void SetUp() override {
    MainView::SetUp();
    main_value = 1;
  }
  // Marks the texel of column c and row r with three distinct values.
  static void mark(int c, int r, float base) {
    const long index = 4096L * c + r;
    outputT[3 * index] = base, outputT[3 * index + 1] = base + 1, outputT[3 * index + 2] = base + 2;
  }
};

TEST_F(MainViewProbe, ReadsTheDisplayedMatrixUnderThePointer) {
  struct Case {
    int x, y;
    int column, row;  // by hand from the pointer's plane position, default visible window
  } cases[] = {
      {233, 233, 2048, 2048},  // plane origin, fraction 0.5
      {12, 12, 3, 3},          // −221/233: (0.0015021 / 1.9) · 4096 = 3.238, likewise from the top
      {453, 453, 4083, 4083},  // 220/233: (1.8942060 / 1.9) · 4096 = 4083.51
      {12, 453, 3, 4083},
  };
  float base = 10;
  for (const Case& c : cases) {
    mark(c.column, c.row, base);
    processMousePassiveMotion(c.x, c.y);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(R_value, base) << c.x << " " << c.y;
    EXPECT_EQ(G_value, base + 1);
    EXPECT_EQ(B_value, base + 2);
    EXPECT_FLOAT_EQ(mouse_x_value, nx(c.x));
    EXPECT_FLOAT_EQ(mouse_y_value, ny(c.y));
    base += 10;
  }
}

TEST_F(MainViewProbe, OutsideZeroesValuesAndKeepsPosition) {
  mark(2048, 2048, 5);
  processMousePassiveMotion(233, 233);
  ASSERT_EQ(R_value, 5.0f);
  const float last_x = nx(300), last_y = ny(200);
  // Pixel 11 is at −222/233 = −0.9528, just beyond the left edge; 465 beyond the right; 500 off the view.
  for (int x : {11, 465, 500, -1}) {
    processMousePassiveMotion(300, 200);
    processMousePassiveMotion(x, 200);
    EXPECT_EQ(valid, 0) << x;
    EXPECT_EQ(R_value, 0.0f);
    EXPECT_EQ(G_value, 0.0f);
    EXPECT_EQ(B_value, 0.0f);
    EXPECT_FLOAT_EQ(mouse_x_value, last_x);  // the last valid position stays
    EXPECT_FLOAT_EQ(mouse_y_value, last_y);
  }
}

TEST_F(MainViewProbe, SwitchedOffChangesNothing) {
  main_value = 0;
  valid = 1, R_value = 7, mouse_x_value = 0.5f;
  processMousePassiveMotion(500, 500);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(R_value, 7.0f);
  EXPECT_EQ(mouse_x_value, 0.5f);
}

TEST(MainViewPooledBlock, LevelTexelsCoverTheirEntriesAndTheLastTheRest) {
  struct Case {
    int level;
    long index, n, lo, hi;  // by hand
  } cases[] = {
      {0, 7, 10, 7, 8},             // level 0: the entry alone
      {4, 2073, 4096, 2064, 2080},  // 16-entry blocks of the whole 64² matrix
      {4, 4095, 4096, 4080, 4096},
      {1, 9, 11, 8, 10},    // 11 entries at level 1: six texels (the tiles' ceil(11 / 2)), 8 and 9 ...
      {1, 10, 11, 10, 11},  // ... and the last holds 10 alone
      {2, 10, 11, 8, 11},   // level 2: three texels, the last 8..10
      {2, 7, 11, 4, 8},
      {5, 3, 11, 0, 11},  // past the last level: one texel holds everything
  };
  for (const Case& c : cases) {
    long lo = -1, hi = -1;
    pooledBlock(c.level, c.index, c.n, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.level << " " << c.index << " " << c.n;
    EXPECT_EQ(hi, c.hi) << c.level << " " << c.index << " " << c.n;
  }
}

TEST_F(MainViewProbe, PooledViewReadsTheBrightestEntryOfTheBlockWithItsIndex) {
  // At level 4 the pointer at the plane origin covers columns and rows 2048 .. 2063.
  for (int c = 2048; c < 2064; ++c)
    for (int r = 2048; r < 2064; ++r) mark(c, r, 0);
  mark(2050, 2061, 3);
  mark(2049, 2048, 7);     // the brightest: its blue 9 is the largest shown channel
  mark(2062, 2062, 8.5f);  // the brightest red, 8.5; its green and blue are small
  outputT[3 * (4096L * 2062 + 2062) + 1] = 2;
  outputT[3 * (4096L * 2062 + 2062) + 2] = 1;
  // Each axis takes its own level: column 2048 alone at level 0 across holds none of the bright entries.
  const struct {
    int level, row_level;
    float r;
    int i, o;
  } cases[] = {{0, 0, 0, 2048, 2048}, {4, 4, 7, 2049, 2048}, {0, 4, 0, 2048, 2048}};
  for (const auto& c : cases) {
    const Readout got = readoutAt(1, 0.0f, 0.0f, c.level, c.row_level);
    EXPECT_EQ(got.rgb[0], c.r) << c.level << " " << c.row_level;
    EXPECT_EQ(got.i, c.i) << c.level << " " << c.row_level;
    EXPECT_EQ(got.o, c.o) << c.level << " " << c.row_level;
  }
  // With blue hidden the entry whose red beats the other's green wins; row 2048 alone holds only the
  // other.
  blue_show = 0;
  Readout got = readoutAt(1, 0.0f, 0.0f, 4, 4);
  EXPECT_EQ(got.rgb[0], 8.5f);
  EXPECT_EQ(got.i, 2062);
  got = readoutAt(1, 0.0f, 0.0f, 4, 0);
  EXPECT_EQ(got.rgb[0], 7.0f);
  EXPECT_EQ(got.i, 2049);
  // The signed display shows the entry whose mean over the shown channels is largest in magnitude, of
  // either sign: (−12, −11) beats 8.5's (8.5 + 2) / 2 and 7's (7 + 8) / 2.
  blue_show = 1;
  mark(2053, 2057, -12);
  EXPECT_EQ(readoutAt(1, 0.0f, 0.0f, 4, 4).i, 2049) << "the written display reads the brightest";
  signed_display = 1;
  blue_show = 0;
  const Readout negative = readoutAt(1, 0.0f, 0.0f, 4, 4);
  EXPECT_EQ(negative.rgb[0], -12.0f);
  EXPECT_EQ(negative.i, 2053);
  EXPECT_EQ(negative.o, 2057);
  signed_display = 0;
  for (int c = 2048; c < 2064; ++c)
    for (int r = 2048; r < 2064; ++r) mark(c, r, 0);
}

TEST_F(MainViewProbe, BandBesideANonSquareGridIsOutside) {
  setGridSizes(64, 48, 64, 48);  // the output grid leaves an eighth of the square empty above and below
  resetViewerState();
  main_value = 1;
  mode = 5;
  processMousePassiveMotion(233, 20);  // plane y 0.914, above the grid's top edge at 0.7125
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(readout_outside, 1);
  processMousePassiveMotion(233, 233);
  EXPECT_EQ(readout_outside, 0);
  EXPECT_EQ(readout_cell, 32 * 48 + 24);
  mode = 1;  // the matrix fills the whole square
  processMousePassiveMotion(233, 20);
  EXPECT_EQ(readout_outside, 0);
  processMousePassiveMotion(5, 20);  // beyond the image square, in every mode
  EXPECT_EQ(readout_outside, 1);
  setGridSizes(64, 64, 64, 64);
}

TEST_F(MainViewProbe, BottomEdgeOfAZoomedViewReadsTheLastRow) {
  // This visible window puts main-view pixel row 2 exactly on the image square's bottom edge, −0.95f,
  // where the row fraction rounds to 1 and the row would be 4096, one past the matrix.
  main_y_min = -1.94570816f, main_y_max = -0.945708156f;
  ASSERT_EQ(planeMap(ny(2), main_y_min, main_y_max), -0.95f);
  mark(2048, 4095, 40);  // the last texel of column 2048
  mark(2049, 0, 99);     // where an unclamped index would land
  processMousePassiveMotion(233, 2);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(R_value, 40.0f);
  EXPECT_EQ(B_value, 42.0f);
}

}  // namespace
