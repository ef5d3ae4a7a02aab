// The output view: its region selection, the reset, and the gating by the tool and by "Bind Selection".
#include "views/output_view.h"

#include <gtest/gtest.h>

#include "pointer/pointer.h"
#include "state/state.h"

namespace {

constexpr int kLeft = 0, kMiddle = 1, kRight = 2, kDown = 0, kUp = 1;

class OutputView : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
    paint_light = 0;
  }
  void select(int x0, int y0, int x1, int y1, int button = kLeft) {
    processMouse3(button, kDown, x0, y0);
    processMouseActiveMotion3(x1, y1);
    processMouse3(button, kUp, x1, y1);
  }
  static bool outputRegionIs(int x_min, int x_max, int y_min, int y_max) {
    return output_x_min == x_min && output_x_max == x_max && output_y_min == y_min && output_y_max == y_max;
  }
};

TEST_F(OutputView, SelectionIsGatedByToolAndBinding) {
  // Pixels (20, 30) and (100, 120) lie in cells (7, 11) and (42, 50), as in the input view.
  struct Case {
    int paint, lock, button;
    bool selects;
  } cases[] = {
      {0, 0, kLeft, true},    {0, 0, kMiddle, true}, {0, 1, kLeft, false},
      {0, 1, kMiddle, false}, {1, 0, kLeft, false},  {1, 1, kLeft, false},
  };
  for (const Case& c : cases) {
    resetViewerState();
    paint_light = c.paint, lock_select = c.lock;
    select(20, 30, 100, 120, c.button);
    EXPECT_EQ(outputRegionIs(7, 42, 11, 50), c.selects) << c.paint << c.lock << c.button;
    EXPECT_FLOAT_EQ(output_select_x_min, c.selects ? -0.7421875f : -0.95f);  // 7 · 1.9 / 64 − 0.95
    EXPECT_TRUE(input_x_min == 0 && input_x_max == 63);  // the input region is never touched
  }
}

TEST_F(OutputView, DragSelectsFromThePressCellAndTheOutlineFollows) {
  processMouse3(kLeft, kDown, 100, 120);
  processMouseActiveMotion3(20, 30);
  EXPECT_TRUE(outputRegionIs(7, 42, 11, 50));
  // 7 · 0.0296875 − 0.95, 43 · ..., and from the top 0.95 − 11 · ..., 0.95 − 51 · ...
  EXPECT_FLOAT_EQ(output_select_x_min, -0.7421875f);
  EXPECT_FLOAT_EQ(output_select_x_max, 0.3265625f);
  EXPECT_FLOAT_EQ(output_select_y_max, 0.6234375f);
  EXPECT_FLOAT_EQ(output_select_y_min, -0.5640625f);
}

TEST_F(OutputView, ZoomedSelectionTakesTheCellsUnderThePointerAtTheZoom) {
  // Unzoomed, pixel (80, 80) is (3/77, −3/77): cell (33, 33). Zoomed 16 times about the centre it is the
  // plane point (0.002435, −0.002435): cell ⌊0.952435 / 1.9 · 64⌋ = 32, row 63 − ⌊0.947565 / 1.9 · 64⌋ = 32.
  select(80, 80, 80, 80);
  EXPECT_TRUE(outputRegionIs(33, 33, 33, 33));
  output_zoom = SmallViewZoom{4, 0.0f, 0.0f};
  select(80, 80, 80, 80);
  EXPECT_TRUE(outputRegionIs(32, 32, 32, 32));
  // A cell is 1.9 / 64 · 16 · 77 = 36.6 pixels wide now: a drag to the last pixel column (76/77 of the
  // window, 0.0617 of the plane) ends in cell ⌊1.0117 / 1.9 · 64⌋ = 34.
  select(80, 80, 153, 80);
  EXPECT_TRUE(outputRegionIs(32, 34, 32, 32));
  // Its outline lies on those cells' edges in the plane: 32 · 1.9 / 64 − 0.95 = 0.
  EXPECT_FLOAT_EQ(output_select_x_min, 0.0f);
}

TEST_F(OutputView, ClickSelectsTheCellUnderThePointer) {
  processMouse3(kLeft, kDown, 150, 4);
  processMouse3(kLeft, kUp, 150, 4);
  EXPECT_TRUE(outputRegionIs(63, 63, 0, 0));
  EXPECT_FLOAT_EQ(output_select_x_min, 0.9203125f);  // 63 · 0.0296875 − 0.95
  EXPECT_FLOAT_EQ(output_select_x_max, 0.95f);
  EXPECT_FLOAT_EQ(output_select_y_max, 0.95f);
  EXPECT_FLOAT_EQ(output_select_y_min, 0.9203125f);
}

TEST_F(OutputView, RightButtonResetsEvenWhenBound) {
  for (int lock : {0, 1}) {
    resetViewerState();
    paint_light = 0, lock_select = lock;
    output_x_min = 5, output_y_max = 7, output_select_x_max = 0.1f, output_select_y_min = 0.2f;
    input_x_min = 3;
    processMouse3(kRight, kDown, 77, 77);
    EXPECT_TRUE(outputRegionIs(0, 63, 0, 63)) << lock;
    EXPECT_EQ(output_select_x_max, 0.95f);
    EXPECT_EQ(output_select_y_min, -0.95f);
    EXPECT_EQ(input_x_min, 3);  // the regions differ until the next input selection
    EXPECT_EQ(right_click, 1);
    processMouse3(kRight, kUp, 100, 100);  // a right release selects nothing
    EXPECT_TRUE(outputRegionIs(0, 63, 0, 63));
  }
}

TEST_F(OutputView, PaintModeIgnoresEveryButton) {
  paint_light = 1;
  output_x_min = 5;
  processMouse3(kRight, kDown, 77, 77);
  EXPECT_EQ(output_x_min, 5);
  EXPECT_EQ(right_click, 1);
  processMouseActiveMotion3(100, 100);
  EXPECT_EQ(x_up, 0.0f);  // the drag leaves the pointer record in paint mode
  processMouse3(kRight, kUp, 100, 100);
  EXPECT_EQ(output_x_min, 5);
}

TEST_F(OutputView, DragStartingOffTheSquareChangesNothing) {
  processMouse3(kLeft, kDown, 152, 77);
  processMouseActiveMotion3(77, 77);
  processMouseActiveMotion3(20, 30);
  processMouse3(kLeft, kUp, 20, 30);
  EXPECT_TRUE(outputRegionIs(0, 63, 0, 63));
  EXPECT_EQ(output_select_x_min, -0.95f);
}

TEST_F(OutputView, ReleaseAfterAPressElsewhereSelectsNothing) {
  processMouse3(kLeft, kDown, 20, 30);
  window_selected = 3;
  processMouse3(kLeft, kUp, 100, 120);
  EXPECT_TRUE(outputRegionIs(0, 63, 0, 63));  // a left press selects nothing, the release is not ours
  EXPECT_EQ(mouse_down, 0);
}

}  // namespace
