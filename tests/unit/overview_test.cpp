// The transport overview: column and row picks, the zoom rectangle, the Shift-drag pan and the reset.
#include "views/overview.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pointer/pointer.h"
#include "state/state.h"

namespace {

constexpr int kLeft = 0, kMiddle = 1, kRight = 2, kDown = 0, kUp = 1;
constexpr int kShift = 1;
constexpr float kH = 77.0f;  // half size of the 154-pixel small views

float nx(int x) { return float(x - 77) / kH; }
float ny(int y) { return float(77 - y) / kH; }

class Overview : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
  }
};

TEST(OverviewPicks, ColumnsAndRowsOnTheImageSquare) {
  struct Case {
    float u;
    int column, row;
  } cases[] = {
      // Multiples of 1/77 on the square run from −73/77 to 73/77:
      // (−73/77 + 0.95) / 1.9 · 4096 = 4.2 and (73/77 + 0.95) / 1.9 · 4096 = 4091.8.
      {-73.0f / 77.0f, 4, 4091},
      {73.0f / 77.0f, 4091, 4},
      {0.0f, 2048, 2047},  // the middle: fraction 0.5; rows from the top, 4095 − 2048
      {-0.95f, 0, 4095},
      {0.95f, 4095, 0},  // the fraction rounds to 1: 4096 and −1, clamped to the matrix
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overviewColumn(c.u), c.column) << c.u;
    EXPECT_EQ(overviewRow(c.u), c.row) << c.u;
  }
}

TEST(OverviewMarkers, LeftAndTopEdgesOfTheChosenColumnAndRow) {
  struct Case {
    int index;
    float x, y;  // (index / 2048) · 0.95 − 0.95 and its mirror from the top
  } cases[] = {
      {0, -0.95f, 0.95f},
      {2048, 0.0f, 0.0f},
      {1024, -0.475f, 0.475f},
      {4096, 0.95f, -0.95f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(overviewColumnX(c.index), c.x) << c.index;
    EXPECT_FLOAT_EQ(overviewRowY(c.index), c.y) << c.index;
  }
}

TEST_F(Overview, PressAndDragPickInColumnAndRowModes) {
  struct Case {
    int mode, button, x, y;
    int column, row;  // after the press
  } cases[] = {
      {2, kLeft, 4, 4, 4, 4},  // pixel 4 is −73/77, the first pixel on the square
      {2, kMiddle, 150, 150, 4091, 4091},
      {3, kLeft, 77, 77, 2048, 2047},
      {3, kLeft, 150, 4, 4091, 4},
      {2, kRight, 77, 77, 1000, 1000},  // the right button picks nothing
      {2, kLeft, 3, 77, 1000, 1000},    // pixel 3 is off the square
      {1, kLeft, 77, 77, 1000, 1000},   // not in the other modes
      {4, kLeft, 77, 77, 1000, 1000},
      {5, kLeft, 77, 77, 1000, 1000},
  };
  for (const Case& c : cases) {
    resetViewerState();
    mode = c.mode;
    processMouse1(c.button, kDown, c.x, c.y);
    EXPECT_EQ(col_count, c.column) << c.mode << " " << c.x;
    EXPECT_EQ(row_count, c.row) << c.mode << " " << c.y;
    EXPECT_EQ(window_selected, 2);
    EXPECT_EQ(mouse_down, 1);
  }
}

TEST_F(Overview, DragPicksAtThePointerAndReleasePicksNothing) {
  mode = 2;
  processMouse1(kRight, kDown, 77, 77);  // right_click stays 0 in mode 2, so the drag picks
  EXPECT_EQ(right_click, 0);
  processMouseActiveMotion1(150, 4);
  EXPECT_EQ(col_count, 4091);
  EXPECT_EQ(row_count, 4);
  processMouse1(kRight, kUp, 4, 150);
  EXPECT_EQ(col_count, 4091);
  EXPECT_EQ(mouse_down, 0);
}

TEST_F(Overview, PressOffTheSquareBlocksTheWholeDrag) {
  mode = 3;
  processMouse1(kLeft, kDown, 77, 152);
  for (int x : {77, 100, 120}) processMouseActiveMotion1(x, 77);
  EXPECT_EQ(col_count, 1000);
  EXPECT_EQ(row_count, 1000);
  // And a drag that leaves the square stops picking there.
  processMouse1(kLeft, kDown, 77, 77);
  processMouseActiveMotion1(153, 77);
  EXPECT_EQ(col_count, 2048);
}

TEST_F(Overview, ZoomRectangleIsSquaredIntoTheTarget) {
  // 15 × 50 pixels: a square of side 50/77 about the rectangle's centre.
  mode = 1;
  processMouse1(kLeft, kDown, 70, 50);
  EXPECT_EQ(view_select, 1);
  processMouseActiveMotion1(85, 100);
  EXPECT_FLOAT_EQ(view_select_x_min, nx(70));
  EXPECT_FLOAT_EQ(view_select_x_max, nx(85));
  EXPECT_FLOAT_EQ(view_select_y_min, ny(100));
  EXPECT_FLOAT_EQ(view_select_y_max, ny(50));
  processMouse1(kLeft, kUp, 85, 100);
  const float side = 50.0f / kH, cx = 0.5f / kH, cy = 2.0f / kH;
  EXPECT_NEAR(target_main_x_min, cx - side / 2, 1e-6);
  EXPECT_NEAR(target_main_x_max, cx + side / 2, 1e-6);
  EXPECT_NEAR(target_main_y_min, cy - side / 2, 1e-6);
  EXPECT_NEAR(target_main_y_max, cy + side / 2, 1e-6);
  EXPECT_EQ(view_select, 0);
  EXPECT_EQ(animation, 100);
  EXPECT_EQ(main_x_min, -1.0f);  // the camera eases there by itself
}

TEST_F(Overview, WideZoomRectangleGrowsInHeight) {
  processMouse1(kLeft, kDown, 100, 80);
  processMouseActiveMotion1(40, 70);  // dragged up and left: 60 × 10
  processMouse1(kLeft, kUp, 40, 70);
  const float side = 60.0f / kH, cx = -7.0f / kH, cy = 2.0f / kH;
  EXPECT_NEAR(target_main_x_min, cx - side / 2, 1e-6);
  EXPECT_NEAR(target_main_x_max, cx + side / 2, 1e-6);
  EXPECT_NEAR(target_main_y_min, cy - side / 2, 1e-6);
  EXPECT_NEAR(target_main_y_max, cy + side / 2, 1e-6);
}

TEST_F(Overview, ClickWithoutMovingReusesTheLastRectangle) {
  target_main_x_min = 0.1f, target_main_x_max = 0.2f;
  processMouse1(kLeft, kDown, 20, 20);
  processMouse1(kLeft, kUp, 20, 20);
  // Before any zoom drag the rectangle is the whole plane.
  EXPECT_EQ(target_main_x_min, -1.0f);
  EXPECT_EQ(target_main_x_max, 1.0f);
  EXPECT_EQ(target_main_y_min, -1.0f);
  EXPECT_EQ(target_main_y_max, 1.0f);
}

TEST_F(Overview, RightPressInModeOneResetsAtOnce) {
  target_main_x_min = 0.1f, target_main_x_max = 0.2f, target_main_y_min = 0.1f, target_main_y_max = 0.2f;
  click_main_x_min = 0.3f;
  processMouse1(kRight, kDown, 30, 30);
  EXPECT_EQ(target_main_x_min, -1.0f);
  EXPECT_EQ(target_main_x_max, 1.0f);
  EXPECT_EQ(target_main_y_min, -1.0f);
  EXPECT_EQ(target_main_y_max, 1.0f);
  EXPECT_EQ(click_main_x_min, -1.0f);
  EXPECT_EQ(animation, 250);
  EXPECT_EQ(right_click, 1);
  EXPECT_EQ(view_select, 0);
  processMouseActiveMotion1(60, 60);
  processMouse1(kRight, kUp, 60, 60);
  EXPECT_EQ(target_main_x_min, -1.0f);  // the release changes nothing more
  EXPECT_EQ(target_main_y_max, 1.0f);
}

TEST_F(Overview, ShiftDragPansTheMainViewOnRelease) {
  for (int m : {1, 2, 3, 4, 5}) {
    resetViewerState();
    mode = m;
    main_x_min = -0.5f, main_x_max = 0.5f, main_y_min = -0.5f, main_y_max = 0.5f;
    setModifierOverride(kShift);
    processMouse1(kLeft, kDown, 77, 77);
    EXPECT_EQ(move_window, 1);
    EXPECT_EQ(view_select, 0);
    processMouseActiveMotion1(100, 60);  // right and up by (23, 17) pixels
    EXPECT_FLOAT_EQ(x_shift, 23.0f / kH);
    EXPECT_FLOAT_EQ(y_shift, 17.0f / kH);
    EXPECT_EQ(main_x_min, -0.5f);  // the windows stay until the release
    EXPECT_EQ(col_count, 1000);    // a Shift drag picks nothing
    processMouse1(kLeft, kUp, 100, 60);
    EXPECT_FLOAT_EQ(main_x_min, -0.5f + 23.0f / kH) << m;
    EXPECT_FLOAT_EQ(main_x_max, 0.5f + 23.0f / kH);
    EXPECT_FLOAT_EQ(main_y_min, -0.5f + 17.0f / kH);
    EXPECT_FLOAT_EQ(target_main_x_min, -1.0f + 23.0f / kH);
    EXPECT_FLOAT_EQ(target_main_y_max, 1.0f + 17.0f / kH);
    EXPECT_EQ(x_shift, 0.0f);
    EXPECT_EQ(y_shift, 0.0f);
    EXPECT_EQ(move_window, 0);
  }
  setModifierOverride(0);
}

TEST_F(Overview, PickDragOutOfTheWindowPicksAtTheSquaresEdge) {
  // Beyond the window the pointer stands past the image square's edge: the first or last column or row.
  struct Step {
    int x, y;
    int col, row;
  } steps[] = {
      {400, 77, 4095, 2047},  {-60, 77, 0, 2047}, {77, -30, 2048, 0},
      {77, 300, 2048, 4095},  {-5, 500, 0, 4095}, {153, 77, 0, 4095},  // inside, off the square: stays
      {100, 160, 2691, 4095},  // below the window: the column under x, (23/77 + 0.95) / 1.9 · 4096 = 2691.9
  };
  for (int m : {2, 3}) {
    resetViewerState();
    mode = m;
    processMouse1(kLeft, kDown, 77, 77);
    for (const Step& s : steps) {
      processMouseActiveMotion1(s.x, s.y);
      EXPECT_EQ(col_count, s.col) << "mode " << m << " at (" << s.x << ", " << s.y << ")";
      EXPECT_EQ(row_count, s.row) << "mode " << m << " at (" << s.x << ", " << s.y << ")";
    }
  }
}

}  // namespace
