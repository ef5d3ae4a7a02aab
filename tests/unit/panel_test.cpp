// The panel frame and its view-mode section: press bookkeeping, the order and precision of the hit tests,
// the stepping arrows, "Update", "Gamma", the release and the drag. No display: the expensive operations
// are replaced by a recorder.
#include "panel/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "panel/draw.h"
#include "panel/tools.h"
#include "panel_call_recorder.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

class PanelFrame : public PanelCallRecorder {};

// Panel pixels at the default layout: half sizes 88 across and 233 down.
float pxOf(int x) { return float(x - 88) / 88.0f; }
float pyOf(int y) { return float(233 - y) / 233.0f; }
void pressPixel(int x, int y, int button = GLUT_LEFT_BUTTON) { processMousepanel(button, GLUT_DOWN, x, y); }
void releasePixel(int x, int y) { processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, x, y); }

TEST_F(PanelFrame, PressRecordsThePointerWhateverItHits) {
  pressPixel(10, 20, GLUT_RIGHT_BUTTON);
  EXPECT_EQ(window_selected, 5);
  EXPECT_EQ(mouse_x_down, 10);
  EXPECT_EQ(mouse_y_down, 20);
  EXPECT_EQ(x_down, pxOf(10));
  EXPECT_EQ(y_down, pyOf(20));
  EXPECT_EQ(x_up, x_down);
  EXPECT_EQ(y_up, y_down);
  EXPECT_EQ(mouse_down, 1);
  // (10, 20) is py 0.914 in the left column: "Light Transport", already on.
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelFrame, EveryMouseButtonPressesAlike) {
  // Pixel (44, 44) is (-0.5, 0.811), inside "Columns".
  for (int button : {GLUT_LEFT_BUTTON, GLUT_MIDDLE_BUTTON, GLUT_RIGHT_BUTTON}) {
    resetViewerState();
    pressPixel(44, 44, button);
    EXPECT_EQ(mode, 2) << "button " << button;
  }
}

TEST_F(PanelFrame, ModeButtonsByPixel) {
  struct Case {
    int x, y, start_mode, want_mode;
  } cases[] = {
      {44, 21, 3, 1},   // py 0.910, "Light Transport"
      {44, 44, 1, 2},   // py 0.811, "Columns"
      {44, 67, 1, 3},   // py 0.712, "Rows"
      {44, 91, 1, 4},   // py 0.609, "Input"
      {44, 114, 1, 5},  // py 0.511, "Output"
      {4, 44, 1, 1},    // px -0.955: left of the column
      {84, 44, 1, 1},   // px -0.045: right of the column
      {44, 33, 3, 3},   // py 0.858: the gap between "Light Transport" and "Columns"
  };
  for (const Case& c : cases) {
    resetViewerState();
    mode = c.start_mode;
    pressPixel(c.x, c.y);
    EXPECT_EQ(mode, c.want_mode) << "pixel " << c.x << ", " << c.y;
  }
}

TEST_F(PanelFrame, LiteralBoundsCompareInDouble) {
  // The float nearest a literal lies on either side of the double nearest it, which decides the hit:
  // 0.87f = 0.870000005 > 0.87 and 0.95f = 0.949999988 < 0.95 lie inside "Light Transport";
  // 0.85f = 0.850000024 and 0.77f = 0.769999981 lie outside "Columns";
  // -0.05f = -0.0500000007 and -0.95f = -0.949999988 lie inside the left column.
  struct Case {
    float px, py;
    int want_mode;
  } cases[] = {
      {-0.5f, 0.87f, 1}, {-0.5f, 0.95f, 1}, {-0.5f, 0.85f, 3}, {-0.5f, 0.77f, 3},
      {-0.05f, 0.8f, 2}, {-0.95f, 0.8f, 2}, {-0.04f, 0.8f, 3}, {-0.96f, 0.8f, 3},
  };
  for (const Case& c : cases) {
    resetViewerState();
    mode = 3;
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(mode, c.want_mode) << c.px << ", " << c.py;
  }
}

TEST_F(PanelFrame, PressingTheCurrentModeKeepsEverything) {
  mode = 2, col_forward = 1, col_count = 77, input_x_min = 5;
  pressPanelWidgets(-0.5f, 0.8f);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(col_forward, 1);
  EXPECT_EQ(col_count, 77);
  EXPECT_EQ(input_x_min, 5);
  // Another mode changes the mode alone too: flags stay for when mode 2 comes back.
  pressPanelWidgets(-0.5f, 0.7f);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(col_forward, 1);
}

// One press on an arrow of a pair and the pair's (forward, backward) after it.
struct ArrowStep {
  bool forward_arrow;
  int want_forward, want_backward;
};
const ArrowStep kArrowRun[] = {
    {false, 0, 1},  // backward starts
    {true, 1, 0},   // forward while backward runs: reversed in one press
    {true, 0, 0},   // the lit forward arrow stops
    {true, 1, 0},   // forward starts
    {false, 0, 1},  // backward while forward runs: reversed
    {false, 0, 0},  // the lit backward arrow stops
};

TEST_F(PanelFrame, ColumnArrowsStartReverseAndStop) {
  mode = 2;
  for (const ArrowStep& s : kArrowRun) {
    pressPanelWidgets(s.forward_arrow ? 0.825f : 0.125f, 0.81f);
    EXPECT_EQ(col_forward, s.want_forward);
    EXPECT_EQ(col_backward, s.want_backward);
    EXPECT_EQ(row_forward + row_backward, 0);
  }
}

TEST_F(PanelFrame, RowArrowsStartReverseAndStop) {
  mode = 3;
  for (const ArrowStep& s : kArrowRun) {
    pressPanelWidgets(s.forward_arrow ? 0.825f : 0.125f, 0.71f);
    EXPECT_EQ(row_forward, s.want_forward);
    EXPECT_EQ(row_backward, s.want_backward);
    EXPECT_EQ(col_forward + col_backward, 0);
  }
}

TEST_F(PanelFrame, ArrowHitBoxesAreTheirBoundingBoxes) {
  // Backward arrow x (0.075, 0.175), forward (0.775, 0.875), columns y (0.78, 0.84), by pixel:
  // x 95 = 0.0795 in, 94 = 0.068 out; 104 = 0.1818 out, 103 = 0.170 in; y 38 = 0.837 in, 37 = 0.841 out;
  // y 51 = 0.781 in, 52 = 0.777 out; x 157 = 0.784 in, 156 = 0.773 out; 165 = 0.875 exactly, out.
  struct Case {
    int x, y;
    int want_forward, want_backward;
  } cases[] = {
      {95, 45, 0, 1},  {94, 45, 0, 0},  {103, 45, 0, 1}, {104, 45, 0, 0}, {100, 38, 0, 1}, {100, 37, 0, 0},
      {100, 51, 0, 1}, {100, 52, 0, 0}, {157, 45, 1, 0}, {156, 45, 0, 0}, {164, 45, 1, 0}, {165, 45, 0, 0},
  };
  for (const Case& c : cases) {
    resetViewerState();
    mode = 2;
    pressPixel(c.x, c.y);
    EXPECT_EQ(col_forward, c.want_forward) << "pixel " << c.x << ", " << c.y;
    EXPECT_EQ(col_backward, c.want_backward) << "pixel " << c.x << ", " << c.y;
  }
}

TEST_F(PanelFrame, ArrowsAndUpdateActOnlyInTheirMode) {
  for (int m : {1, 3, 4, 5}) {
    resetViewerState();
    mode = m;
    pressPanelWidgets(0.125f, 0.81f);
    pressPanelWidgets(0.825f, 0.81f);
    EXPECT_EQ(col_forward + col_backward, 0) << "mode " << m;
  }
  for (int m : {2, 3, 4, 5}) {
    resetViewerState();
    calls.clear();
    mode = m;
    pressPanelWidgets(0.45f, 0.91f);
    EXPECT_EQ(calls, "") << "mode " << m;
  }
}

TEST_F(PanelFrame, UpdateExtractsThenRebuildsTheTextures) {
  pressPixel(128, 21);  // (0.4545, 0.910)
  EXPECT_EQ(calls, "update_T genTex ");
  // The centre column px = 0 and the right end 0.9 are edges: no hit.
  calls.clear();
  pressPixel(88, 21);
  pressPanelWidgets(0.9f, 0.91f);  // 0.9f = 0.899999976 < 0.9: inside
  EXPECT_EQ(calls, "update_T genTex ");
  calls.clear();
  pressPanelWidgets(0.901f, 0.91f);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelFrame, GammaSwitchesTheExponent) {
  pressPanelWidgets(-0.5f, 0.41f);
  EXPECT_EQ(linear, 0);
  EXPECT_EQ(gamma_val, 0.4f);
  pressPanelWidgets(-0.5f, 0.41f);
  EXPECT_EQ(linear, 1);
  EXPECT_EQ(gamma_val, 1.0f);
}

TEST_F(PanelFrame, ReleaseLetsGoOfEverything) {
  int* flags[] = {&red_but_click,       &green_but_click,    &blue_but_click,       &brush_but_click,
                  &red_scale_bot_down,  &red_scale_top_down, &green_scale_bot_down, &green_scale_top_down,
                  &blue_scale_bot_down, &blue_scale_top_down};
  for (int* f : flags) *f = 1;
  pressPixel(60, 317);  // (-0.318, -0.361): nothing there: only the bookkeeping
  for (int* f : flags) *f = 1;
  releasePixel(120, 400);
  for (int* f : flags) EXPECT_EQ(*f, 0);
  EXPECT_EQ(scale_factor_down, 0);
  EXPECT_EQ(mouse_down, 0);
  EXPECT_EQ(x_up, pxOf(120));
  EXPECT_EQ(y_up, pyOf(400));
  EXPECT_EQ(x_down, pxOf(60));
  EXPECT_EQ(window_selected, 5);
  EXPECT_EQ(calls, "");  // no gain drag, no rebuild
}

TEST_F(PanelFrame, ReleaseAfterAGainGrabRebuildsOnce) {
  scale_factor_down = 1;
  releasePixel(150, 400);
  EXPECT_EQ(calls, "genTex ");
  releasePixel(150, 400);
  EXPECT_EQ(calls, "genTex ");
}

TEST_F(PanelFrame, OtherButtonStatesOnlyMap) {
  red_but_click = 1, scale_factor_down = 1, mouse_down = 1;
  processMousepanel(GLUT_LEFT_BUTTON, 7, 44, 44);
  EXPECT_EQ(red_but_click, 1);
  EXPECT_EQ(mouse_down, 1);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelFrame, PressOutsideThePanelHitsNothing) {
  // Beyond the window maps to 2.0, negative positions to -2.0: outside every box.
  pressPixel(500, -3);
  EXPECT_EQ(x_down, -2.0f);
  pressPixel(176, 44);
  EXPECT_EQ(x_down, 2.0f);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(red_but_click + brush_but_click + scale_factor_down, 0);
}

TEST_F(PanelFrame, DragActsOnlyForAPressInThePanel) {
  red_but_click = 1;
  window_selected = 3;  // the last press went to the input view
  processMouseActiveMotionpanel(132, 40);
  EXPECT_EQ(red_but_x, 0.0f);
  window_selected = 5;
  x_up = 0.25f, y_up = 0.5f;
  processMouseActiveMotionpanel(132, 40);
  EXPECT_EQ(red_but_x, 0.5f);  // pixel 132 is px 0.5
  EXPECT_EQ(x_up, 0.25f);      // a drag leaves the pointer record alone
  EXPECT_EQ(y_up, 0.5f);
}

TEST_F(PanelFrame, DragWithNothingGrabbedChangesNothing) {
  window_selected = 5;
  processMouseActiveMotionpanel(132, 40);
  processMouseActiveMotionpanel(157, 400);
  EXPECT_EQ(red_but_x, 0.0f);
  EXPECT_EQ(light_radius, 3.0f);
  EXPECT_EQ(scale_factor, kGainKnobStart);
  EXPECT_EQ(red_scale_bot, -0.9f);
  EXPECT_EQ(calls, "");
}

// A stand-in for the bitmap fonts' widths: 7 pixels a character in the 12-point font, 5 in the 10-point.
int fakeWidth(void* font, const char* text) {
  return int(std::strlen(text)) * (font == GLUT_BITMAP_HELVETICA_12 ? 7 : 5);
}

TEST(LabelFit, LargerFontThenSmallerFontThenShortened) {
  void* const big = GLUT_BITMAP_HELVETICA_12;
  void* const small = GLUT_BITMAP_HELVETICA_10;
  struct Case {
    const char* text;
    void* font;
    int room;
    void* want_font;
    const char* want_text;
  } cases[] = {
      {"Columns", big, 49, big, "Columns"},    // 7 × 7 = 49 fits exactly
      {"Columns", big, 48, small, "Columns"},  // 49 does not, 5 × 7 = 35 does
      {"Columns", big, 35, small, "Columns"},
      {"Columns", big, 34, small, "Column"},  // even the smaller font needs 35: one character less
      {"Columns", big, 10, small, "Co"},
      {"Columns", big, 4, small, ""},    // no room for a single character
      {"255", small, 15, small, "255"},  // a label already in the smaller font
      {"255", small, 14, small, "25"},
  };
  for (const Case& c : cases) {
    const FittedLabel got = fitLabel(c.text, c.font, c.room, fakeWidth);
    EXPECT_EQ(got.font, c.want_font) << c.text << " in " << c.room;
    EXPECT_EQ(got.text, c.want_text) << c.text << " in " << c.room;
  }
}

// Drags that leave the panel: the panel is 176 × 466 pixels, 88 and 233 per unit, so pixel (x, y) is
// ((x − 88) / 88, (233 − y) / 233) inside it and beyond ±1 outside it.
float panelX(int x) { return float(x - 88) / 88.0f; }
float panelY(int y) { return float(233 - y) / 233.0f; }

TEST_F(PanelFrame, ColourKnobDraggedOutOfThePanelStopsAtTheRailEnd) {
  // Press on the red rail (px 0.5, py 0.193), then motion events outside the panel and one inside.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 132, 188);
  ASSERT_EQ(red_but_click, 1);
  struct Step {
    int x, y;
    float want;
    const char* why;
  } steps[] = {
      {400, 188, but_right_limit, "far right of the panel: the right end, colour 1"},
      {170, 188, but_right_limit, "inside the panel past the end: stays"},
      {120, 600, panelX(120), "below the panel: follows x along the rail"},
      {-40, 188, but_left_limit, "left of the panel: the left end, colour 0"},
      {176, -5, but_right_limit, "just beyond the right edge and above"},
  };
  for (const Step& s : steps) {
    processMouseActiveMotionpanel(s.x, s.y);
    EXPECT_EQ(red_but_x, s.want) << s.why;
  }
  // Released out there too, the knob stays at the end and the swatch is full red.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 300, -5);
  EXPECT_EQ(red_but_x, but_right_limit);
  update_pallete();
  EXPECT_EQ(current_light_color[0], 1.0f);
  EXPECT_EQ(green_but_x, 0.0f);
}

TEST_F(PanelFrame, BrushKnobDraggedOutOfThePanelStopsAtTheRailEnd) {
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 132, 273);  // (0.5, -0.17): the brush-size rail
  ASSERT_EQ(brush_but_click, 1);
  processMouseActiveMotionpanel(-200, 273);
  EXPECT_EQ(brush_but_x, -0.9f);
  EXPECT_NEAR(light_radius, 0.0, 1e-6);  // (−0.9 + 0.9) / 0.18
  processMouseActiveMotionpanel(500, 273);
  EXPECT_EQ(brush_but_x, 0.9f);
  EXPECT_EQ(light_radius, 64.0f);  // the largest brush
}

TEST_F(PanelFrame, RangeHandlesDraggedOutOfThePanelStopAtTheRailEndsShortOfTheirPartner) {
  // Red rail at pixel 98 (px 0.114); the lower handle's grab zone (−0.94, −0.9) holds pixel row 447,
  // the upper one's (−0.42, −0.38) row 326. Pixel row 400 is py −0.717.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 98, 447);
  ASSERT_EQ(red_scale_bot_down, 1);
  processMouseActiveMotionpanel(98, 400);
  EXPECT_EQ(red_scale_bot, panelY(400));
  processMouseActiveMotionpanel(98, 800);  // below the panel: the bottom end
  EXPECT_EQ(red_scale_bot, -0.9f);
  processMouseActiveMotionpanel(98, 400);
  processMouseActiveMotionpanel(98, -300);  // above the panel, beyond its partner at the top: stays
  EXPECT_EQ(red_scale_bot, panelY(400));
  processMouseActiveMotionpanel(300, 350);  // right of the panel at py −0.502: follows y
  EXPECT_EQ(red_scale_bot, panelY(350));
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 300, 350);

  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 98, 326);
  ASSERT_EQ(red_scale_top_down, 1);
  processMouseActiveMotionpanel(98, 300);  // py −0.288, above the rail inside the panel: stays
  EXPECT_EQ(red_scale_top, -0.42f);
  processMouseActiveMotionpanel(98, 340);
  EXPECT_EQ(red_scale_top, panelY(340));
  processMouseActiveMotionpanel(98, -60);  // above the panel: the top end
  EXPECT_EQ(red_scale_top, -0.42f);
  processMouseActiveMotionpanel(98, 340);
  processMouseActiveMotionpanel(98, 900);  // below the panel, beyond its partner: stays
  EXPECT_EQ(red_scale_top, panelY(340));
  EXPECT_EQ(red_scale_bot, panelY(350));
}

TEST_F(PanelFrame, GainKnobDraggedOutOfThePanelStopsAtTheRailEnds) {
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 157, 368);  // (0.784, −0.579) on the gain knob's start
  ASSERT_EQ(scale_factor_down, 1);
  processMouseActiveMotionpanel(157, 400);
  EXPECT_EQ(scale_factor, panelY(400));
  processMouseActiveMotionpanel(157, 1000);
  EXPECT_EQ(scale_factor, -0.9f);
  EXPECT_EQ(Tfactor, 0.001f);  // the bottom of the logarithmic rail
  processMouseActiveMotionpanel(157, -1000);
  EXPECT_EQ(scale_factor, -0.42f);
  EXPECT_EQ(Tfactor, 1e6f);  // its top
  calls.clear();
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 157, -1000);
  EXPECT_EQ(calls, "genTex ");
}

}  // namespace
