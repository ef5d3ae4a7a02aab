// The display scale section: the five toggles, "Fixed Ratio" with the channel switches, the range handles'
// grab zones and bounds, the gain knob and its label. No display: the ramp and texture rebuilds are
// recorded instead of run.
#include "panel/scale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "panel/panel.h"
#include "panel_call_recorder.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

class PanelScale : public PanelCallRecorder {
 protected:
  void SetUp() override {
    PanelCallRecorder::SetUp();
    window_selected = 5;
  }
};

constexpr float kLeft = -0.5f;  // inside the left column
constexpr float kExclusion = -0.46f, kFixedRatio = -0.56f, kRed = -0.66f, kGreen = -0.76f, kBlue = -0.86f;
constexpr float kRedRail = 0.1125f, kGreenRail = 0.3375f, kBlueRail = 0.5625f, kGainRail = 0.7875f;

TEST_F(PanelScale, ExclusionTogglesWithoutTouchingTheRamps) {
  pressPanelWidgets(kLeft, kExclusion);
  EXPECT_EQ(blink_mode, 1);
  pressPanelWidgets(kLeft, kExclusion);
  EXPECT_EQ(blink_mode, 0);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelScale, ChannelSwitchesRebuildTheRampsAndEndFixedRatio) {
  struct Case {
    float py;
    int* show;
  } cases[] = {{kRed, &red_show}, {kGreen, &green_show}, {kBlue, &blue_show}};
  for (const Case& c : cases) {
    resetViewerState();
    calls.clear();
    pressPanelWidgets(kLeft, c.py);  // off: "Fixed Ratio" goes off with it
    EXPECT_EQ(*c.show, 0);
    EXPECT_EQ(uniform_scale, 0);
    EXPECT_EQ(red_show + green_show + blue_show, 2);
    pressPanelWidgets(kLeft, c.py);  // on again: "Fixed Ratio" stays off
    EXPECT_EQ(*c.show, 1);
    EXPECT_EQ(uniform_scale, 0);
    EXPECT_EQ(calls, "updatescale genRAMP updatescale genRAMP ");
  }
}

TEST_F(PanelScale, ChannelOffWithFixedRatioOffKeepsItOff) {
  uniform_scale = 0;
  pressPanelWidgets(kLeft, kGreen);
  EXPECT_EQ(green_show, 0);
  EXPECT_EQ(uniform_scale, 0);
}

TEST_F(PanelScale, FixedRatioOnSwitchesEveryChannelOnButKeepsTheHandles) {
  // Red off ends "Fixed Ratio"; blue's handles were moved apart from the others before.
  pressPanelWidgets(kLeft, kRed);
  blue_scale_bot = -0.8f, blue_scale_top = -0.5f;
  calls.clear();
  pressPanelWidgets(kLeft, kFixedRatio);
  EXPECT_EQ(uniform_scale, 1);
  EXPECT_EQ(red_show + green_show + blue_show, 3);
  EXPECT_EQ(calls, "updatescale genRAMP ");
  EXPECT_EQ(blue_scale_bot, -0.8f);
  EXPECT_EQ(blue_scale_top, -0.5f);
  EXPECT_EQ(red_scale_bot, -0.9f);
  // And off again: nothing else changes, no rebuild.
  calls.clear();
  pressPanelWidgets(kLeft, kFixedRatio);
  EXPECT_EQ(uniform_scale, 0);
  EXPECT_EQ(red_show + green_show + blue_show, 3);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelScale, ToggleBandsAreTheDrawnButtons) {
  // Bands as literals in double: -0.42f = -0.41999999 > -0.42 lies outside "Exclusion";
  // -0.5f is exact, on the edge; -0.9f = -0.89999998 > -0.9 lies inside "Blue".
  struct Case {
    float px, py;
    int want_blink, want_blue;
  } cases[] = {{kLeft, -0.42f, 0, 1}, {kLeft, -0.5f, 0, 1},  {kLeft, -0.45f, 1, 1},
               {kLeft, -0.9f, 0, 0},  {kLeft, -0.82f, 0, 1}, {-0.04f, kBlue, 0, 1}};
  for (const Case& c : cases) {
    resetViewerState();
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(blink_mode, c.want_blink) << c.px << ", " << c.py;
    EXPECT_EQ(blue_show, c.want_blue) << c.px << ", " << c.py;
  }
}

TEST_F(PanelScale, GrabZonesReachTwiceTheHalfHeightOnTheTriangleSide) {
  // Default handles: lower at -0.9 grabs (-0.94, -0.9), upper at -0.42 grabs (-0.42, -0.38); the rail
  // between them grabs nothing. Rails are 0.1125 ± 0.05 wide, in double: 0.0625f lies inside, since
  // 0.1125 - 0.05f is 0.06249999925.
  struct Case {
    float px, py;
    int want_bot, want_top;
  } cases[] = {
      {kRedRail, -0.92f, 1, 0},  {kRedRail, -0.9f, 0, 0},   {kRedRail, -0.939f, 1, 0},
      {kRedRail, -0.941f, 0, 0}, {kRedRail, -0.6f, 0, 0},   {kRedRail, -0.42f, 0, 0},
      {kRedRail, -0.40f, 0, 1},  {kRedRail, -0.381f, 0, 1}, {kRedRail, -0.379f, 0, 0},
      {0.0625f, -0.92f, 1, 0},   {0.0624f, -0.92f, 0, 0},   {0.1624f, -0.40f, 0, 1},
      {0.1626f, -0.40f, 0, 0},
  };
  for (const Case& c : cases) {
    resetViewerState();
    pressPanelWidgets(c.px, c.py);
    EXPECT_EQ(red_scale_bot_down, c.want_bot) << c.px << ", " << c.py;
    EXPECT_EQ(red_scale_top_down, c.want_top) << c.px << ", " << c.py;
    EXPECT_EQ(green_scale_bot_down + green_scale_top_down + scale_factor_down, 0);
    EXPECT_EQ(red_scale_bot, -0.9f) << "a press only grabs";
  }
}

TEST_F(PanelScale, EachRailGrabsItsOwnChannel) {
  pressPanelWidgets(kGreenRail, -0.92f);
  pressPanelWidgets(kBlueRail, -0.40f);
  pressPanelWidgets(kGainRail, kGainKnobStart + 0.01f);
  EXPECT_EQ(green_scale_bot_down, 1);
  EXPECT_EQ(blue_scale_top_down, 1);
  EXPECT_EQ(scale_factor_down, 1);
  EXPECT_EQ(red_scale_bot_down + red_scale_top_down + green_scale_top_down + blue_scale_bot_down, 0);
}

TEST_F(PanelScale, GainKnobZoneIsItsRectangle) {
  // scale_factor at its start ± 0.02 in single precision.
  const float lo = scale_factor - button_height, hi = scale_factor + button_height;
  const float ys[] = {lo, std::nextafter(lo, 0.0f), hi, std::nextafter(hi, -1.0f)};
  const int want[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    resetViewerState();
    pressPanelWidgets(kGainRail, ys[i]);
    EXPECT_EQ(scale_factor_down, want[i]) << ys[i];
  }
}

TEST_F(PanelScale, LowerHandleStopsJustBelowItsPartner) {
  uniform_scale = 0;
  red_scale_top = -0.6f;
  red_scale_bot_down = 1;
  const float steps[] = {-0.7f, -0.61f, -0.6f, -0.55f, -0.95f, -0.9f};
  // -0.6 is the partner itself and -0.55 beyond it: no move; -0.95 is below the rail;
  // -0.9f = -0.89999998 is above the double -0.9, so the handle takes it.
  const float want[] = {-0.7f, -0.61f, -0.61f, -0.61f, -0.61f, -0.9f};
  const int moves[] = {1, 1, 0, 0, 0, 1};
  for (int i = 0; i < 6; ++i) {
    calls.clear();
    dragPanelWidgets(0.0f, steps[i]);
    EXPECT_EQ(red_scale_bot, want[i]) << "step " << i;
    EXPECT_EQ(calls, moves[i] ? "updatescale genRAMP " : "") << "step " << i;
  }
  EXPECT_EQ(red_scale_top, -0.6f);
  EXPECT_EQ(green_scale_bot, -0.9f);
}

TEST_F(PanelScale, UpperHandleStopsJustAboveItsPartnerAndBelowTheTop) {
  uniform_scale = 0;
  blue_scale_bot = -0.7f;
  blue_scale_top_down = 1;
  // -0.42f = -0.41999999 is not below the double -0.42: the top stays out of reach.
  const float steps[] = {-0.5f, -0.69f, -0.7f, -0.8f, -0.43f, -0.42f, -0.3f};
  const float want[] = {-0.5f, -0.69f, -0.69f, -0.69f, -0.43f, -0.43f, -0.43f};
  for (int i = 0; i < 7; ++i) {
    dragPanelWidgets(0.0f, steps[i]);
    EXPECT_EQ(blue_scale_top, want[i]) << "step " << i;
  }
}

TEST_F(PanelScale, FixedRatioMovesTheSameHandleOfEveryChannel) {
  // Red's upper handle was lowered with "Fixed Ratio" off; green's lower drag checks only green's own
  // upper handle, so red's lower handle ends above red's upper one.
  uniform_scale = 0;
  red_scale_top = -0.72f;
  uniform_scale = 1;
  green_scale_bot_down = 1;
  dragPanelWidgets(0.0f, -0.7f);
  EXPECT_EQ(red_scale_bot, -0.7f);
  EXPECT_EQ(green_scale_bot, -0.7f);
  EXPECT_EQ(blue_scale_bot, -0.7f);
  EXPECT_EQ(red_scale_top, -0.72f);
  EXPECT_EQ(calls, "updatescale genRAMP ");
}

TEST_F(PanelScale, CrossedHandlesGrabTogetherButMoveOneAtATime) {
  // Red lower at -0.7 above red upper at -0.72: the zones (-0.74, -0.7) and (-0.72, -0.68) overlap.
  red_scale_bot = -0.7f, red_scale_top = -0.72f;
  uniform_scale = 0;
  pressPanelWidgets(kRedRail, -0.71f);
  EXPECT_EQ(red_scale_bot_down, 1);
  EXPECT_EQ(red_scale_top_down, 1);
  // -0.71 is above the upper value (lower may not go there) and below the lower value (nor upper).
  dragPanelWidgets(0.0f, -0.71f);
  EXPECT_EQ(red_scale_bot, -0.7f);
  EXPECT_EQ(red_scale_top, -0.72f);
  EXPECT_EQ(calls, "");
  // -0.73 is below the upper value: the lower handle moves there; then the upper test sees the new lower.
  dragPanelWidgets(0.0f, -0.73f);
  EXPECT_EQ(red_scale_bot, -0.73f);
  EXPECT_EQ(red_scale_top, -0.72f);
  EXPECT_EQ(calls, "updatescale genRAMP ");
}

TEST_F(PanelScale, GainKnobIsLogarithmicFromAThousandthToAMillion) {
  // 10^(-3 + 9 (y + 0.9) / 0.48), the exponent to a thousandth of a decade: the ends and the start exact.
  struct Case {
    float y;
    double gain;
  } cases[] = {
      {-0.9f, 1e-3},      // the bottom of the rail
      {-0.42f, 1e6},      // the top
      {-0.58f, 1000},     // the start: two thirds up, six decades
      {-0.74f, 1},        // one third up: 10^0
      {-0.66f, 31.6228},  // halfway: 10^1.5
  };
  for (const Case& c : cases) EXPECT_NEAR(gainForKnob(c.y), c.gain, c.gain * 1e-5) << c.y;
  EXPECT_EQ(gainForKnob(-0.9f), 0.001f);
  EXPECT_EQ(gainForKnob(-0.42f), 1e6f);
  EXPECT_EQ(gainForKnob(kGainKnobStart), 1000.0f);
  // Each knob position of a gain gives that gain back, and gains beyond the ends stay on the rail.
  for (double g : {0.001, 0.5, 2.0, 1000.0, 123456.0, 1e6})
    EXPECT_NEAR(gainForKnob(knobForGain(g)), g, g * 0.003);
  EXPECT_EQ(knobForGain(1e9), knobForGain(1e6));
  EXPECT_EQ(knobForGain(0.0), knobForGain(1e-3));
}

TEST_F(PanelScale, GainDragFollowsTheKnobInsideTheRail) {
  scale_factor_down = 1;
  const float steps[] = {-0.66f, -0.3f, -0.95f, -0.74f};
  const float want_y[] = {-0.66f, -0.66f, -0.66f, -0.74f};
  // By hand: 10^1.5 halfway, 10^0 a third of the way up.
  const double want_gain[] = {31.6228, 31.6228, 31.6228, 1.0};
  for (int i = 0; i < 4; ++i) {
    Tfactor = -1;  // recomputed on every event, moved or not
    dragPanelWidgets(0.0f, steps[i]);
    EXPECT_EQ(scale_factor, want_y[i]) << "step " << i;
    EXPECT_NEAR(Tfactor, want_gain[i], 1e-3) << "step " << i;
  }
  EXPECT_EQ(calls, "") << "no texture rebuild during the drag";
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 157, 400);
  EXPECT_EQ(calls, "genTex ");
}

TEST_F(PanelScale, GainPressAndReleaseWithoutMotionRebuildsOnce) {
  // Pixel (157, 368) is (0.784, -0.5794): on the gain knob at its start.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 157, 368);
  EXPECT_EQ(scale_factor_down, 1);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 157, 368);
  EXPECT_EQ(calls, "genTex ");
  EXPECT_EQ(Tfactor, 1000.0f);
  EXPECT_EQ(scale_factor_down, 0);
}

TEST_F(PanelScale, HandlePressAndReleaseWithoutMotionChangesNothing) {
  // Pixel (98, 326) is (0.1136, -0.3991): in the red upper handle's zone.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 98, 326);
  EXPECT_EQ(red_scale_top_down, 1);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 98, 326);
  EXPECT_EQ(red_scale_top_down, 0);
  EXPECT_EQ(red_scale_top, -0.42f);
  EXPECT_EQ(calls, "");
}

TEST_F(PanelScale, GainLabelIsTheNumberAlone) {
  struct Case {
    float gain;
    const char* want;
  } cases[] = {{1000.0f, "1000"}, {500.0f, "500"}, {0.0f, "0"}, {123.456f, "123.5"}, {2.5f, "2.5"}};
  for (const Case& c : cases) {
    char text[32];
    formatGainLabel(c.gain, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
}

TEST_F(PanelScale, PrefixedGainKeepsThreeSignificantDigits) {
  struct Case {
    float gain;
    const char* want;
  } cases[] = {
      {0.001f, "1.00m"}, {0.00123456f, "1.23m"}, {0.0456f, "45.6m"},  {0.9996f, "1.00"},
      {0.5f, "500m"},    {7.8125f, "7.81"},      {523.4375f, "523"},  {999.4f, "999"},
      {999.6f, "1.00k"}, {12345.0f, "12.3k"},    {123456.0f, "123k"}, {1e6f, "1.00M"},
  };
  for (const Case& c : cases) {
    char text[32];
    formatGainPrefixed(c.gain, text, sizeof text);
    EXPECT_STREQ(text, c.want) << c.gain;
  }
}

}  // namespace
