// The application shell: defaults, pointer mapping, window layout and keys.
#include <gtest/gtest.h>

#include <cmath>

#include "app/keys.h"
#include "app/startup.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

TEST(ViewerState, LoadTimeDefaultsAreDerivedInSinglePrecision) {
  resetViewerState();
  EXPECT_EQ(red_but_y, 0.213f - 0.02f);
  EXPECT_EQ(green_but_y, (0.213f + 0.0f) * 0.5f);
  EXPECT_EQ(blue_but_y, 0.02f);
  EXPECT_EQ(input_x_max, 63);
  EXPECT_EQ(output_y_max, 63);
  // The knob starts where the logarithmic rail gives the start-up gain 1000 exactly.
  EXPECT_EQ(scale_factor, kGainKnobStart);
  EXPECT_EQ(gainForKnob(scale_factor), 1000.0f);
  EXPECT_EQ(Tfactor, 1000.0f);
}

TEST(ViewerState, ResetRestoresWhatHandlersChange) {
  mode = 3, col_count = 7, main_x_min = 0.25f, light_radius = 9, red_show = 0, texture_max = 0.5f;
  current_light_color[1] = 0.1f;
  resetViewerState();
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(col_count, 1000);
  EXPECT_EQ(main_x_min, -1.0f);
  EXPECT_EQ(light_radius, 3.0f);
  EXPECT_EQ(red_show, 1);
  EXPECT_EQ(texture_max, 1.0f);
  EXPECT_EQ(current_light_color[1], 1.0f);
}

struct MappingCase {
  int x, y, type;
  float want_x, want_y;
};

TEST(PointerMapping, EdgeTable) {
  const MappingCase cases[] = {
      // main view, half size 233
      {0, 0, 1, -1.0f, 1.0f},
      {233, 233, 1, 0.0f, 0.0f},
      {465, 465, 1, 232.0f / 233.0f, -232.0f / 233.0f},  // 0.99571
      {466, 10, 1, 2.0f, 2.0f},
      {10, 466, 1, 2.0f, 2.0f},
      {-1, 10, 1, -2.0f, -2.0f},
      {10, -5, 1, -2.0f, -2.0f},
      // small views, half size 77, one formula for all three
      {77, 77, 2, 0.0f, 0.0f},
      {153, 0, 3, 76.0f / 77.0f, 1.0f},  // 0.98701
      {154, 0, 4, 2.0f, 2.0f},
      {153, 153, 4, 76.0f / 77.0f, -76.0f / 77.0f},
      // panel: half width 88, half height 233
      {88, 233, 5, 0.0f, 0.0f},
      {175, 0, 5, 87.0f / 88.0f, 1.0f},  // 0.98864
      {176, 0, 5, 2.0f, 2.0f},
      {0, 466, 5, 2.0f, 2.0f},
      {500, -3, 5, -2.0f, -2.0f},  // the negative test wins over the beyond test
  };
  for (const MappingCase& c : cases) {
    float x = 9, y = 9;
    convertsubdomain(c.x, c.y, c.type, &x, &y);
    EXPECT_EQ(x, c.want_x) << "type " << c.type << " at (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(y, c.want_y) << "type " << c.type << " at (" << c.x << ", " << c.y << ")";
  }
  // The last pixel of the main view lands at 232 / 233 = 0.995708 (hand-worked), just inside the edge.
  float last_x = 0, last_y = 0;
  convertsubdomain(465, 465, 1, &last_x, &last_y);
  EXPECT_NEAR(last_x, 0.995708f, 1e-6f);
  EXPECT_NEAR(last_y, -0.995708f, 1e-6f);
}

TEST(PointerMapping, UnknownTypeWritesNothing) {
  for (int type : {0, 6, -1}) {
    float x = 7, y = 8;
    convertsubdomain(10, 10, type, &x, &y);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 8.0f);
  }
}

TEST(PointerMapping, InputAndOutputViewsAgree) {
  for (int p = -3; p < 160; p += 7) {
    float ix, iy, ox, oy;
    convertsubdomain(p, 150 - p, 3, &ix, &iy);
    convertsubdomain(p, 150 - p, 4, &ox, &oy);
    EXPECT_EQ(ix, ox);
    EXPECT_EQ(iy, oy);
  }
}

TEST(Layout, DefaultWindowsSitExactlyWhereExpected) {
  struct {
    int type;
    WindowRect want;
  } cases[] = {
      {kMainViewType, {6, 3, 466, 466}},      {kOverviewType, {475, 3, 154, 154}},
      {kInputViewType, {475, 159, 154, 154}}, {kOutputViewType, {475, 315, 154, 154}},
      {kPanelType, {632, 3, 176, 466}},
  };
  for (const auto& c : cases) {
    const WindowRect r = subWindowRect(c.type);
    EXPECT_EQ(r.x, c.want.x) << c.type;
    EXPECT_EQ(r.y, c.want.y) << c.type;
    EXPECT_EQ(r.width, c.want.width) << c.type;
    EXPECT_EQ(r.height, c.want.height) << c.type;
  }
  const WindowRect top = topLevelRect();
  EXPECT_EQ(top.width, 810);
  EXPECT_EQ(top.height, 472);
}

TEST(Layout, ScalesWithTheTopLevelWindow) {
  // Worked by hand from the layout formulas with the layout height h and width w = h · 800 / 472:
  //   1000 × 600: h = min(600, 990 · 472 / 800 = 584) = 584, w = 989, t = 191;
  //   600 × 400:  h = min(400, 590 · 472 / 800 = 348) = 348, w = 589, t = 112;
  //   2000 × 500: h = 500 (the window is wide enough), w = 847, t = 163.
  struct {
    int width, height;
    WindowRect main_view, output_view, panel;
  } cases[] = {
      {810, 472, {6, 3, 466, 466}, {475, 315, 154, 154}, {632, 3, 176, 466}},
      {1000, 600, {6, 3, 578, 578}, {587, 389, 191, 191}, {781, 3, 216, 578}},
      {600, 400, {6, 3, 342, 342}, {351, 232, 112, 112}, {466, 3, 131, 342}},
      {2000, 500, {6, 3, 494, 494}, {503, 333, 163, 163}, {669, 3, 186, 494}},
  };
  for (const auto& c : cases) {
    setLayoutForWindow(c.width, c.height);
    const WindowRect got[3] = {subWindowRect(kMainViewType), subWindowRect(kOutputViewType),
                               subWindowRect(kPanelType)};
    const WindowRect want[3] = {c.main_view, c.output_view, c.panel};
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(got[n].x, want[n].x) << c.width << " x " << c.height << " window " << n;
      EXPECT_EQ(got[n].y, want[n].y) << c.width << " x " << c.height << " window " << n;
      EXPECT_EQ(got[n].width, want[n].width) << c.width << " x " << c.height << " window " << n;
      EXPECT_EQ(got[n].height, want[n].height) << c.width << " x " << c.height << " window " << n;
    }
    // The pointer mapping follows: the panel's centre pixel is (0, 0), and its last column of whole half
    // sizes (an odd width leaves one more beyond them) maps just inside the right edge.
    float x, y;
    const int half = c.panel.width / 2;
    convertsubdomain(half, c.panel.height / 2, kPanelType, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    convertsubdomain(2 * half - 1, 0, kPanelType, &x, &y);
    EXPECT_LT(x, 1.0f);
    EXPECT_GT(x, 0.9f);
  }
  // A window too small for any layout keeps the smallest one instead of sizes of zero or less.
  setLayoutForWindow(1, 1);
  for (int type = 1; type <= 5; ++type) EXPECT_GT(subWindowRect(type).width, 0) << type;
  setLayoutForWindow(810, 472);
}

TEST(Layout, SmallViewsGrowIntoTheRoomBelowATallWindow) {
  // 1270 × 1000: h = min(1000, 1260 · 472 / 800 = 743) = 743, w = 1259, t = 244, the panel 274 wide; 257
  // rows are left below, more than a tenth of 743. The small views grow by min(274 − 176, 990 / 3 − 244)
  // = 86 to 330, the column then 1000 high; the panel gives up those 86 pixels, the main view stays.
  // 1000 × 600 leaves 16 rows (less than 58): the proportional layout, as the case above has it.
  setLayoutForWindow(1270, 1000);
  const struct {
    int type;
    WindowRect want;
  } cases[] = {
      {kMainViewType, {6, 3, 737, 737}},      {kOverviewType, {746, 3, 330, 330}},
      {kInputViewType, {746, 335, 330, 330}}, {kOutputViewType, {746, 667, 330, 330}},
      {kPanelType, {1079, 3, 188, 737}},
  };
  for (const auto& c : cases) {
    const WindowRect r = subWindowRect(c.type);
    EXPECT_EQ(r.x, c.want.x) << c.type;
    EXPECT_EQ(r.y, c.want.y) << c.type;
    EXPECT_EQ(r.width, c.want.width) << c.type;
    EXPECT_EQ(r.height, c.want.height) << c.type;
  }
  // The pointer mapping follows the grown views: the output view's centre pixel is (0, 0).
  float x, y;
  convertsubdomain(165, 165, kOutputViewType, &x, &y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  // A window so tall that the panel is what stops the growth: 1270 × 1400 grows by 98 only, to 342.
  setLayoutForWindow(1270, 1400);
  EXPECT_EQ(subWindowRect(kOutputViewType).width, 342);
  EXPECT_EQ(subWindowRect(kPanelType).width, 176);
  setLayoutForWindow(810, 472);
  EXPECT_EQ(subWindowRect(kOutputViewType).width, 154);
}

TEST(Layout, PointerHalfSizesAreHalfTheWindowSizes) {
  // The mapping puts (0, 0) at each window's centre, so the half sizes must match the layout.
  for (int type = 1; type <= 5; ++type) {
    const WindowRect r = subWindowRect(type);
    float x, y;
    convertsubdomain(r.width / 2, r.height / 2, type, &x, &y);
    EXPECT_EQ(x, 0.0f) << type;
    EXPECT_EQ(y, 0.0f) << type;
    convertsubdomain(r.width, 0, type, &x, &y);
    EXPECT_EQ(x, 2.0f) << type;
  }
}

TEST(Keys, ValueReadoutSwitchesAndOtherKeysDoNothing) {
  resetViewerState();
  processNormalKeys('v', 0, 0);
  EXPECT_EQ(main_value, 1);
  processNormalKeys('V', 0, 0);
  processNormalKeys('Q', 0, 0);
  processNormalKeys('x', 0, 0);
  EXPECT_EQ(main_value, 1);
  processNormalKeys('v', 0, 0);
  EXPECT_EQ(main_value, 0);
}

TEST(Keys, ArrowsStepOnlyTheirModesCounter) {
  struct {
    int mode, key, col, row;
  } cases[] = {
      {2, GLUT_KEY_LEFT, 999, 1000},   {2, GLUT_KEY_RIGHT, 1001, 1000}, {2, GLUT_KEY_UP, 1000, 1000},
      {2, GLUT_KEY_DOWN, 1000, 1000},  {3, GLUT_KEY_DOWN, 1000, 1001},  {3, GLUT_KEY_UP, 1000, 999},
      {3, GLUT_KEY_LEFT, 1000, 1000},  {3, GLUT_KEY_RIGHT, 1000, 1000}, {1, GLUT_KEY_LEFT, 1000, 1000},
      {4, GLUT_KEY_RIGHT, 1000, 1000}, {5, GLUT_KEY_DOWN, 1000, 1000},
  };
  for (const auto& c : cases) {
    resetViewerState();
    mode = c.mode;
    processSpecialKeys(c.key, 0, 0);
    EXPECT_EQ(col_count, c.col) << "mode " << c.mode << " key " << c.key;
    EXPECT_EQ(row_count, c.row) << "mode " << c.mode << " key " << c.key;
  }
}

TEST(Keys, ArrowsStopAtTheEndsOfTheMatrix) {
  resetViewerState();
  mode = 2;
  col_count = 0;
  processSpecialKeys(GLUT_KEY_LEFT, 0, 0);
  EXPECT_EQ(col_count, 0);
  col_count = 4095;
  processSpecialKeys(GLUT_KEY_RIGHT, 0, 0);
  EXPECT_EQ(col_count, 4095);
  mode = 3;
  row_count = 0;
  processSpecialKeys(GLUT_KEY_UP, 0, 0);
  EXPECT_EQ(row_count, 0);
  row_count = 4095;
  processSpecialKeys(GLUT_KEY_DOWN, 0, 0);
  EXPECT_EQ(row_count, 4095);
}

TEST(PointerMapping, HeldMappingGoesOnBeyondTheWindow) {
  // Inside the window the held mapping is convertsubdomain's; outside it continues the same formula,
  // (x − hx) / hx and (hy − y) / hy, with no sentinel.
  const MappingCase inside[] = {{0, 0, 1, -1.0f, 1.0f},
                                {465, 465, 1, 232.0f / 233.0f, -232.0f / 233.0f},
                                {153, 0, 3, 76.0f / 77.0f, 1.0f},
                                {175, 465, 5, 87.0f / 88.0f, -232.0f / 233.0f}};
  for (const MappingCase& c : inside) {
    float x = 9, y = 9, sx = 7, sy = 7;
    EXPECT_TRUE(convertsubdomainHeld(c.x, c.y, c.type, &x, &y)) << c.x << ", " << c.y;
    convertsubdomain(c.x, c.y, c.type, &sx, &sy);
    EXPECT_EQ(x, c.want_x);
    EXPECT_EQ(y, c.want_y);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(y, sy);
  }
  const MappingCase outside[] = {
      {466, 10, 1, 1.0f, 223.0f / 233.0f},
      {-1, 10, 1, -234.0f / 233.0f, 223.0f / 233.0f},
      {154, 0, 2, 1.0f, 1.0f},
      {77, -77, 4, 0.0f, 2.0f},
      {176, 233, 5, 1.0f, 0.0f},
      {-88, 932, 5, -2.0f, -3.0f},
      {500, -3, 5, 412.0f / 88.0f, 236.0f / 233.0f},
  };
  for (const MappingCase& c : outside) {
    float x = 9, y = 9;
    EXPECT_FALSE(convertsubdomainHeld(c.x, c.y, c.type, &x, &y)) << c.x << ", " << c.y;
    EXPECT_EQ(x, c.want_x) << "type " << c.type << " at (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(y, c.want_y) << "type " << c.type << " at (" << c.x << ", " << c.y << ")";
  }
  float x = 7, y = 8;
  EXPECT_FALSE(convertsubdomainHeld(10, 10, 6, &x, &y));
  EXPECT_EQ(x, 7.0f);
  EXPECT_EQ(y, 8.0f);
}

}  // namespace
