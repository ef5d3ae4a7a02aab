// The input and output views zoomed, as the real GL draws them under Xvfb: the output view of a 320 × 240
// camera image, zoomed 16 times by the wheel, paints and shows single camera pixels; the read-out names
// the cell under the pointer there; zoomed back out the picture is the one it was.
#include "views/small_view_zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gl_harness.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/output_view.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }
constexpr int kWheelUp = 3, kWheelDown = 4;

bool is(const Pixels& p, int x, int y, int r, int g, int b) {
  const unsigned char* c = p.at(x, y);
  return c[0] == r && c[1] == g && c[2] == b;
}

class SmallViewZoomGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestDataSized(4, 4, 320, 240, zeroMatrix);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void SetUp() override {
    loadTestDataSized(4, 4, 320, 240, zeroMatrix);
    setModifierOverride(0);
    ASSERT_TRUE(toggleDualMode());  // the output view is the canvas: the camera light, white
    paint_light = 1, square_brush = 1, light_radius = 0.0f;  // one cell
    current_light_color[0] = 1.0f, current_light_color[1] = 0.0f, current_light_color[2] = 0.0f;
  }
  void TearDown() override {
    clearModifierOverride();
    dual_mode = 0;
  }
  static Pixels drawOutputView() {
    renderScene3();
    return readWindowFromScreen(subWindow3);
  }
};

TEST_F(SmallViewZoomGl, ZoomedOutputViewPaintsAndShowsOneCameraPixel) {
  const Pixels whole = drawOutputView();
  // Four notches at the centre: 16 times, the window the plane's −1/16 .. 1/16.
  for (int k = 0; k < 4; ++k) {
    processMouse3(kWheelUp, GLUT_DOWN, 77, 77);
    processMouse3(kWheelUp, GLUT_UP, 77, 77);
  }
  ASSERT_EQ(output_zoom.steps, 4);
  // Pixel (80, 80) is (3/77, −3/77) of the window, (0.002435, −0.002435) of the plane: column
  // ⌊(0.95 + 0.002435) / 1.9 · 320⌋ = 160; the 240 rows start 0.2375 below the square's top, row
  // 239 − ⌊(0.95 − 0.2375 − 0.002435) / 1.9 · 320⌋ = 239 − 119 = 120. Pixel 38520.
  processMouse3(GLUT_LEFT_BUTTON, GLUT_DOWN, 80, 80);
  processMouse3(GLUT_LEFT_BUTTON, GLUT_UP, 80, 80);
  int painted = 0;
  for (int p = 0; p < N_out; ++p) painted += camera_light[3 * p + 1] != 1.0f;
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(camera_light[3 * 38520], 1.0f);
  EXPECT_EQ(camera_light[3 * 38520 + 1], 0.0f);

  // Drawn zoomed, the cell is 1.9 / 320 · 16 · 77 = 7.3 pixels a side, red, around the pointer (pixel row
  // 154 − 1 − 80 = 73 bottom-up).
  const Pixels zoomed = drawOutputView();
  int red = 0, x0 = 999, x1 = -1, y0 = 999, y1 = -1;
  for (int y = 0; y < zoomed.height; ++y)
    for (int x = 0; x < zoomed.width; ++x)
      if (is(zoomed, x, y, 255, 0, 0)) {
        ++red;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  EXPECT_GE(red, 49);
  EXPECT_LE(red, 64);
  EXPECT_LE(x1 - x0, 7);
  EXPECT_LE(y1 - y0, 7);
  EXPECT_TRUE(x0 - 1 <= 80 && 80 <= x1 + 1) << x0 << " .. " << x1;
  EXPECT_TRUE(y0 - 1 <= 73 && 73 <= y1 + 1) << y0 << " .. " << y1;

  // The read-out there names that cell and its values, in a black box with the texts' ink.
  main_value = 1;
  probeSmallView(kOutputViewType, 80, 80);
  ReadoutTexts texts;
  float px, py;
  ASSERT_TRUE(smallViewReadout(kOutputViewType, camera_light, outputGrid(), &texts, &px, &py));
  EXPECT_STREQ(texts.position[0], "cell: 38520 (160, 120)");
  EXPECT_STREQ(texts.values[0], "R: 1");
  EXPECT_STREQ(texts.values[1], "G: 0");
  int ink = 0;
  for (int line = 0; line < texts.position_lines; ++line)
    ink += textInk(subWindow3, GLUT_BITMAP_HELVETICA_10, texts.position[line]);
  for (const auto& value : texts.values) ink += textInk(subWindow3, GLUT_BITMAP_HELVETICA_10, value);
  const Pixels probed = drawOutputView();
  dumpPixelsIfAsked(probed, "zoomed-output-readout");
  int bx0 = 999, bx1 = -1, by0 = 999, by1 = -1;
  for (int y = 0; y < probed.height; ++y)
    for (int x = 0; x < probed.width; ++x)
      if (is(probed, x, y, 0, 0, 0))
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
  ASSERT_GE(bx1, 0) << "no read-out box";
  // Lines 15.5 pixels apart, as in the main view: four lines make a box some 62 pixels high, inside the view.
  EXPECT_GE(by1 - by0, 55);
  EXPECT_GT(bx0, 0);
  EXPECT_LT(bx1, probed.width - 1);
  int white = 0;
  for (int y = by0 + 1; y < by1; ++y)
    for (int x = bx0 + 1; x < bx1; ++x) white += is(probed, x, y, 255, 255, 255);
  EXPECT_GE(white, ink);
  main_value = 0;
  probeSmallView(0, 0, 0);

  // Four notches back out: the picture it was, with the one cell lit (too small to show alone here).
  for (int k = 0; k < 4; ++k) processMouse3(kWheelDown, GLUT_DOWN, 10, 140);
  EXPECT_EQ(output_zoom.steps, 0);
  camera_light[3 * 38520 + 1] = camera_light[3 * 38520 + 2] = 1.0f;  // white again
  const Pixels back = drawOutputView();
  EXPECT_EQ(std::memcmp(back.rgb.data(), whole.rgb.data(), whole.rgb.size()), 0);
}

TEST_F(SmallViewZoomGl, ReadoutOutsideTheGridAndNotWithoutV) {
  probeSmallView(kOutputViewType, 77, 4);  // above the 240 rows, on the image square's dark band
  ReadoutTexts texts;
  float px, py;
  EXPECT_FALSE(smallViewReadout(kOutputViewType, camera_light, outputGrid(), &texts, &px, &py));
  main_value = 1;
  ASSERT_TRUE(smallViewReadout(kOutputViewType, camera_light, outputGrid(), &texts, &px, &py));
  EXPECT_STREQ(texts.values[1], "outside");
  leaveSmallView(kOutputViewType);
  EXPECT_FALSE(smallViewReadout(kOutputViewType, camera_light, outputGrid(), &texts, &px, &py));
  main_value = 0;
}

}  // namespace
