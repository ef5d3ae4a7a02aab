// The painting tools section: brush colour, colour and brush-size knobs with their bands, the tool and
// shape buttons and "Bind Selection". No display.
#include "panel/tools.h"

#include <gtest/gtest.h>

#include <cmath>

#include "panel/panel.h"
#include "panel_call_recorder.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

class PanelTools : public PanelCallRecorder {};

float above(float v) { return std::nextafter(v, 10.0f); }
float below(float v) { return std::nextafter(v, -10.0f); }

TEST_F(PanelTools, BrushColourAtTheStartIsNotWhite) {
  update_pallete();
  // Knobs at 0 on the slider from -0.27 to 0.9: 0.27 / 1.17 = 0.230769...
  for (float c : current_light_color) EXPECT_NEAR(c, 0.230769, 1e-6);
}

TEST_F(PanelTools, PressOnARailMovesThatKnobThere) {
  struct Case {
    float* rail_y;
    float* knob_x;
    int* click;
    int channel;
  } cases[] = {{&red_but_y, &red_but_x, &red_but_click, 0},
               {&green_but_y, &green_but_x, &green_but_click, 1},
               {&blue_but_y, &blue_but_x, &blue_but_click, 2}};
  for (const Case& c : cases) {
    resetViewerState();
    pressPanelWidgets(0.5f, *c.rail_y);
    EXPECT_EQ(*c.knob_x, 0.5f);
    EXPECT_EQ(*c.click, 1);
    EXPECT_EQ(red_but_click + green_but_click + blue_but_click, 1) << "one rail only";
    update_pallete();
    EXPECT_NEAR(current_light_color[c.channel], (0.5 + 0.27) / 1.17, 1e-6);  // 0.658120
    EXPECT_NEAR(current_light_color[(c.channel + 1) % 3], 0.230769, 1e-6);
  }
}

TEST_F(PanelTools, ColourBandsAreStrictInSinglePrecision) {
  // Bands: red (0.173, 0.213), green (0.0865, 0.1265), blue (0, 0.04), all from stored floats.
  const float red_lo = red_but_y - button_height, red_hi = red_but_y + button_height;
  const float blue_hi = blue_but_y + button_height;
  struct Case {
    float px, py;
    int want_red, want_blue;
  } cases[] = {
      {0.5f, red_lo, 0, 0},
      {0.5f, above(red_lo), 1, 0},
      {0.5f, red_hi, 0, 0},
      {0.5f, below(red_hi), 1, 0},
      {0.5f, 0.0f, 0, 0},
      {0.5f, above(0.0f), 0, 1},
      {0.5f, blue_hi, 0, 0},
      {0.5f, below(blue_hi), 0, 1},
      {but_left_limit, 0.02f, 0, 0},
      {above(but_left_limit), 0.02f, 0, 1},
      {but_right_limit, 0.02f, 0, 0},
      {below(but_right_limit), 0.02f, 0, 1},
  };
  for (const Case& c : cases) {
    resetViewerState();
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(red_but_click, c.want_red) << c.px << ", " << c.py;
    EXPECT_EQ(blue_but_click, c.want_blue) << c.px << ", " << c.py;
    EXPECT_EQ(green_but_click, 0);
  }
}

TEST_F(PanelTools, PixelRow233MissesTheBlueSlider) {
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 132, 233);  // (0.5, 0.0)
  EXPECT_EQ(blue_but_click, 0);
  EXPECT_EQ(blue_but_x, 0.0f);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 132, 232);  // (0.5, 0.0043)
  EXPECT_EQ(blue_but_click, 1);
  EXPECT_EQ(blue_but_x, 0.5f);
}

TEST_F(PanelTools, ColourDragStopsShortOfTheRailEnds) {
  window_selected = 5;
  green_but_click = 1;
  const float steps[] = {0.3f, 0.85f, 0.95f, but_right_limit, -0.2f, -0.3f, but_left_limit};
  const float want[] = {0.3f, 0.85f, 0.85f, 0.85f, -0.2f, -0.2f, -0.2f};
  for (int i = 0; i < 7; ++i) {
    dragPanelWidgets(steps[i], -0.8f);  // py plays no part in a knob drag
    EXPECT_EQ(green_but_x, want[i]) << "step " << i;
  }
  EXPECT_EQ(red_but_x, 0.0f);
  EXPECT_EQ(blue_but_x, 0.0f);
}

TEST_F(PanelTools, BrushRadiusFormula) {
  // (x + 0.9) / 0.18 in double up to 0.5: 5 at the centre, 7.5 at 0.45, almost 0 at the left end.
  EXPECT_FLOAT_EQ(brushRadiusFor(0.0f), 5.0f);
  EXPECT_FLOAT_EQ(brushRadiusFor(0.45f), 7.5f);
  EXPECT_FLOAT_EQ(brushRadiusFor(-0.45f), 2.5f);
  EXPECT_NEAR(brushRadiusFor(-0.9f), 0.0, 1e-6);
  EXPECT_FLOAT_EQ(brushRadiusFor(0.5f), 1.4f / 0.18f);
}

TEST_F(PanelTools, BrushRadiusGrowsToSixtyFourAtTheRightEnd) {
  // Beyond 0.5 the radius grows by a constant ratio from 7.78 to 64 at 0.9: halfway (0.7) it is the
  // geometric mean sqrt(7.78 · 64) = 22.31; the knob a pixel short of the end (1/88 at the default panel)
  // gives 64 itself, as does the end where a drag out of the panel leaves it.
  const double bend = 1.4 / 0.18;
  EXPECT_NEAR(brushRadiusFor(0.7f, 0.0), std::sqrt(bend * 64.0), 1e-4);
  EXPECT_LT(brushRadiusFor(0.6f, 0.0), brushRadiusFor(0.7f, 0.0));
  EXPECT_GT(brushRadiusFor(0.5001f, 0.0), brushRadiusFor(0.5f, 0.0));
  EXPECT_LT(brushRadiusFor(0.88f, 1.0 / 88), 64.0f);
  EXPECT_EQ(brushRadiusFor(0.89773f, 1.0 / 88), 64.0f);  // pixel 167 of the 176-pixel panel
  EXPECT_EQ(brushRadiusFor(0.9f), 64.0f);
}

TEST_F(PanelTools, ColourKnobsReachExactlyZeroAndOneAtTheRailEnds) {
  // The default panel is 176 pixels across, 88 a unit: pixel 65 (x −0.26136, 0.0086 from the left end) is
  // the nearest a press gets to −0.27, pixel 167 (0.89773) the nearest to 0.9. Both give the end's value;
  // the next pixels in keep the straight proportion (x + 0.27) / 1.17.
  const double pixel = 2.0 / 176;
  struct Case {
    int panel_pixel;
    float want;
  } cases[] = {
      {65, 0.0f}, {167, 1.0f}, {66, (-0.25f + 0.27f) / 1.17f}, {166, (float(166 - 88) / 88 + 0.27f) / 1.17f}};
  for (const Case& c : cases) {
    const float x = float(c.panel_pixel - 88) / 88.0f;
    EXPECT_EQ(colourFor(x, pixel), c.want) << "pixel " << c.panel_pixel;
    // Pressed there on the red rail, the brush colour is that value.
    resetViewerState();
    pressPanelWidgets(x, red_but_y);
    update_pallete();
    EXPECT_EQ(current_light_color[0], c.want) << "pixel " << c.panel_pixel;
  }
  // Mid-rail values stay what they were.
  EXPECT_EQ(colourFor(0.5f, pixel), (0.5f + 0.27f) / 1.17f);
  EXPECT_EQ(colourFor(0.0f, pixel), 0.27f / 1.17f);
}

TEST_F(PanelTools, RadiusStaysAtThreeUntilTheFirstBrushDrag) {
  window_selected = 5;
  pressPanelWidgets(0.5f, -0.17f);
  EXPECT_EQ(brush_but_click, 1);
  EXPECT_EQ(brush_but_x, 0.5f);
  EXPECT_EQ(light_radius, 3.0f);
  // The first motion sets the radius from the knob, even off the rail: (0.5 + 0.9) / 0.18 = 7.777...
  dragPanelWidgets(2.0f, 2.0f);
  EXPECT_EQ(brush_but_x, 0.5f);
  EXPECT_NEAR(light_radius, 7.777778, 1e-5);
  dragPanelWidgets(-0.45f, 0.0f);
  EXPECT_FLOAT_EQ(light_radius, 2.5f);
}

TEST_F(PanelTools, BrushKnobBand) {
  // x (-0.9, 0.9) as literals in double: -0.9f = -0.89999998 and 0.9f = 0.89999998 lie inside.
  // y from the stored -0.17 ± 0.02 in single precision.
  const float lo = brush_but_y - button_height, hi = brush_but_y + button_height;
  struct Case {
    float px, py;
    int want;
  } cases[] = {{0.0f, -0.17f, 1},    {-0.9f, -0.17f, 1}, {0.9f, -0.17f, 1},
               {-0.91f, -0.17f, 0},  {0.91f, -0.17f, 0}, {0.0f, lo, 0},
               {0.0f, above(lo), 1}, {0.0f, hi, 0},      {0.0f, below(hi), 1}};
  for (const Case& c : cases) {
    resetViewerState();
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(brush_but_click, c.want) << c.px << ", " << c.py;
    EXPECT_EQ(brush_but_x, c.want ? c.px : 0.0f);
  }
}

TEST_F(PanelTools, ToolAndShapeButtonsAreSetters) {
  struct Case {
    float px, py;
    int start_paint, want_paint, start_square, want_square;
  } cases[] = {
      {-0.5f, 0.27f, 0, 1, 0, 0},    // "Paint Input"
      {-0.5f, 0.27f, 1, 1, 0, 0},    // "Paint Input" while on: no toggle
      {0.45f, 0.27f, 1, 0, 0, 0},    // "Select Region"
      {0.45f, 0.27f, 0, 0, 0, 0},    // "Select Region" while on
      {0.0f, 0.27f, 1, 1, 0, 0},     // the centre column misses "Select Region"
      {-0.5f, 0.313f, 0, 1, 0, 0},   // 0.313f = 0.31299999 < 0.313: inside
      {-0.5f, 0.233f, 0, 0, 0, 0},   // 0.233f = 0.23299999 < 0.233: outside
      {-0.5f, -0.08f, 1, 1, 0, 1},   // "Square Brush"
      {0.45f, -0.08f, 1, 1, 1, 0},   // "Round Brush"
      {0.0f, -0.08f, 1, 1, 1, 1},    // the centre column misses "Round Brush"
      {-0.5f, -0.04f, 1, 1, 0, 0},   // -0.04f = -0.039999999 > -0.04: outside
      {-0.5f, -0.12f, 1, 1, 0, 1},   // -0.12f = -0.11999999 > -0.12: inside
      {-0.04f, -0.08f, 1, 1, 0, 0},  // right of the left column
  };
  for (const Case& c : cases) {
    resetViewerState();
    paint_light = c.start_paint;
    square_brush = c.start_square;
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(paint_light, c.want_paint) << c.px << ", " << c.py;
    EXPECT_EQ(square_brush, c.want_square) << c.px << ", " << c.py;
  }
}

TEST_F(PanelTools, BindSelectionToggles) {
  pressPanelWidgets(-0.5f, -0.28f);
  EXPECT_EQ(lock_select, 1);
  pressPanelWidgets(-0.5f, -0.28f);
  EXPECT_EQ(lock_select, 0);
  // Only in the left column; -0.24f = -0.23999999 > -0.24 is outside, -0.32f = -0.31999999 inside.
  pressPanelWidgets(0.45f, -0.28f);
  EXPECT_EQ(lock_select, 0);
  pressPanelWidgets(-0.5f, -0.24f);
  EXPECT_EQ(lock_select, 0);
  pressPanelWidgets(-0.5f, -0.32f);
  EXPECT_EQ(lock_select, 1);
}

}  // namespace
