// The input and output views' zoom: the plane window, the pointer's plane point, wheel steps about the
// pointer, the pan, and the handlers' gestures (wheel, Shift + drag, Shift + right press). No display.
#include "views/small_view_zoom.h"

#include <gtest/gtest.h>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

constexpr int kWheelUp = 3, kWheelDown = 4;  // freeglut's wheel buttons

TEST(SmallViewZoom, ZoomOneIsTheWholeWindowExactly) {
  const SmallViewZoom whole{0, 0.0f, 0.0f};
  const ViewWindow w = smallViewWindow(whole);
  EXPECT_EQ(w.x_min, -1.0f);
  EXPECT_EQ(w.x_max, 1.0f);
  EXPECT_EQ(w.y_min, -1.0f);
  EXPECT_EQ(w.y_max, 1.0f);
  float u, v;
  smallViewPlanePoint(whole, 0.3f, -0.7f, &u, &v);
  EXPECT_EQ(u, 0.3f);
  EXPECT_EQ(v, -0.7f);
}

TEST(SmallViewZoom, WheelStepsKeepThePointUnderThePointer) {
  // At the centre, then about (0.5, -0.5): the plane point there stays under the pointer each step.
  SmallViewZoom z{0, 0.0f, 0.0f};
  z = zoomSmallView(z, true, 0.5f, -0.5f);
  EXPECT_EQ(z.steps, 1);
  // The point (0.5, -0.5) stays: centre 0.5 − 0.5 · 0.5 = 0.25, −0.25.
  EXPECT_EQ(z.x, 0.25f);
  EXPECT_EQ(z.y, -0.25f);
  float u, v;
  smallViewPlanePoint(z, 0.5f, -0.5f, &u, &v);
  EXPECT_EQ(u, 0.5f);
  EXPECT_EQ(v, -0.5f);
  const ViewWindow w = smallViewWindow(z);
  EXPECT_EQ(w.x_min, -0.25f);
  EXPECT_EQ(w.x_max, 0.75f);
  // Out again, wherever the pointer is: the whole plane exactly.
  z = zoomSmallView(z, false, -0.9f, 0.1f);
  EXPECT_EQ(z.steps, 0);
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 0.0f);
  z = zoomSmallView(z, false, 0.0f, 0.0f);  // no further out than the whole image
  EXPECT_EQ(z.steps, 0);
}

TEST(SmallViewZoom, WindowStaysInsideThePlaneAndStepsAreBounded) {
  // Zoomed about the very corner the window stops at the plane's edge: centre 1 − 1/2 = 0.5.
  SmallViewZoom z = zoomSmallView({0, 0.0f, 0.0f}, true, 1.0f, 1.0f);
  EXPECT_EQ(z.x, 0.5f);
  EXPECT_EQ(z.y, 0.5f);
  for (int k = 0; k < 20; ++k) z = zoomSmallView(z, true, 0.0f, 0.0f);
  EXPECT_EQ(z.steps, kMostSmallViewZoomSteps);
  // Panned far to the left: the window's left edge stops at −1.
  const SmallViewZoom half{1, 0.0f, 0.0f};
  const SmallViewZoom panned = panSmallView(half, -0.5f, 0.0f, 1.5f, 0.25f);
  EXPECT_EQ(panned.x, -0.5f);    // 0 − 2 · 0.5 = −1, held at −0.5
  EXPECT_EQ(panned.y, -0.125f);  // 0 − 0.25 · 0.5
}

TEST(SmallViewZoom, SentinelsStayOffTheImageAtAnyZoom) {
  // A pointer outside the window (−2 or 2 from convertsubdomain) must not land on the image when zoomed.
  const SmallViewZoom z{3, 0.5f, 0.5f};
  float u, v;
  smallViewPlanePoint(z, 2.0f, 2.0f, &u, &v);
  EXPECT_EQ(u, 2.0f);
  EXPECT_EQ(v, 2.0f);
  smallViewPlanePoint(z, -2.0f, -2.0f, &u, &v);
  EXPECT_EQ(u, -2.0f);
  // Inside: the centre plus an eighth of the window's coordinate.
  smallViewPlanePoint(z, 1.0f, -1.0f, &u, &v);
  EXPECT_EQ(u, 0.625f);
  EXPECT_EQ(v, 0.375f);
}

class SmallViewGestures : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
  }
  void TearDown() override { clearModifierOverride(); }
};

TEST_F(SmallViewGestures, WheelShiftDragAndShiftRightPress) {
  // The 154-pixel output view, 77 a unit: pixel (115, 39) is (0.4935, 0.4935).
  EXPECT_TRUE(smallViewZoomMouse(kOutputViewType, kWheelUp, GLUT_DOWN, 115, 39));
  EXPECT_TRUE(smallViewZoomMouse(kOutputViewType, kWheelUp, GLUT_UP, 115, 39));  // the notch's release
  EXPECT_EQ(output_zoom.steps, 1);
  EXPECT_EQ(input_zoom.steps, 0);  // each view has its own zoom
  float u, v;
  smallViewPoint(kOutputViewType, 115, 39, &u, &v);
  EXPECT_NEAR(u, 38.0 / 77, 1e-6);  // still the point under the pointer
  // A plain left press is the view's own (painting or selecting).
  EXPECT_FALSE(smallViewZoomMouse(kOutputViewType, GLUT_LEFT_BUTTON, GLUT_DOWN, 77, 77));
  EXPECT_FALSE(smallViewZoomMouse(kOutputViewType, GLUT_LEFT_BUTTON, GLUT_UP, 77, 77));
  // Shift + drag 38.5 pixels left: the window moves a quarter of the plane right (half a window unit, times
  // the half side 0.5); the release ends the pan.
  const float x_before = output_zoom.x;
  setModifierOverride(GLUT_ACTIVE_SHIFT);
  EXPECT_TRUE(smallViewZoomMouse(kOutputViewType, GLUT_LEFT_BUTTON, GLUT_DOWN, 77, 77));
  EXPECT_TRUE(smallViewZoomDrag(kOutputViewType, 39, 77));
  EXPECT_NEAR(output_zoom.x, std::min(0.5f, x_before + 38.0f / 77 * 0.5f), 1e-6);
  EXPECT_TRUE(smallViewZoomMouse(kOutputViewType, GLUT_LEFT_BUTTON, GLUT_UP, 39, 77));
  EXPECT_FALSE(smallViewZoomDrag(kOutputViewType, 10, 77));
  // Shift + right press: the whole image again.
  EXPECT_TRUE(smallViewZoomMouse(kOutputViewType, GLUT_RIGHT_BUTTON, GLUT_DOWN, 77, 77));
  EXPECT_EQ(output_zoom.steps, 0);
  EXPECT_EQ(output_zoom.x, 0.0f);
  setModifierOverride(0);
  EXPECT_FALSE(smallViewZoomMouse(kOutputViewType, GLUT_RIGHT_BUTTON, GLUT_DOWN, 77, 77));  // its own
}

}  // namespace
