// Dual mode: the output view paints the camera light, the input view shows the dual image, and both
// sides keep what they hold across the switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pointer/pointer.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/dual.h"
#include "transport/relight.h"
#include "views/input_view.h"
#include "views/output_view.h"

namespace {

constexpr int kLeft = 0, kRight = 2, kDown = 0, kUp = 1;

// Camera pixel (y, x) sees projector pixel (x, y), at full strength in red, half in green, a quarter in
// blue: T(i, o, c) = w(c) for o = swapped(i). So output(swapped(i)) = w · input(i) and dual(i) = w ·
// camera_light(swapped(i)), both exact (one product added to zeros).
// Both grids are 64 × 64 here, so one pixel count and one image size serve both.
int swapped(int p) { return (p % kDefaultGridSide) * kDefaultGridSide + p / kDefaultGridSide; }
constexpr float kWeight[3] = {1.0f, 0.5f, 0.25f};

std::vector<float> copyOf(const float* image) { return std::vector<float>(image, image + imageFloatsIn()); }
bool holds(const float* image, const std::vector<float>& want) {
  return std::equal(want.begin(), want.end(), image);
}
int litCells(const float* image) {
  int n = 0;
  for (int p = 0; p < N_in; ++p) n += image[3 * p] != 1.0f || image[3 * p + 1] != 1.0f;
  return n;
}

class DualMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!T) allocateBuffers();
    std::fill(T, T + matrixFloats(), 0.0f);
    for (long i = 0; i < N_in; ++i)
      for (int c = 0; c < 3; ++c) T[(i * N_out + swapped(int(i))) * 3 + c] = kWeight[c];
  }
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
    // As start-up leaves them: a mask with holes, the input from it, relit, and a white camera light.
    for (int p = 0; p < N_in; ++p) input_mask[p] = p % 7 == 1 ? 0.0f : 1.0f;
    init_input();
    getLout();
    init_camera_light();
    std::fill(dual_image, dual_image + imageFloatsIn(), -1.0f);
    square_brush = 1, light_radius = 0.5f;  // one cell
    current_light_color[0] = 0.5f, current_light_color[1] = 0.25f, current_light_color[2] = 0.125f;
  }
  // The pixel index of a small view's window pixel (77, 77): cell (32, 31), as the input view tests find.
  static constexpr int kCentre = 32 * kDefaultGridSide + 31;
  static void stroke(void (*mouse)(int, int, int, int), int button = kLeft) {
    mouse(button, kDown, 77, 77);
    mouse(button, kUp, 77, 77);
  }
  static void expectDualOfCameraLight() {
    for (int i = 0; i < N_in; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(dual_image[3 * i + c], kWeight[c] * camera_light[3 * swapped(i) + c]) << i << " " << c;
  }
};

TEST_F(DualMode, FirstEntryLightsTheCameraWhiteAndSumsTheDualImage) {
  ASSERT_TRUE(toggleDualMode());
  EXPECT_EQ(dual_mode, 1);
  EXPECT_EQ(litCells(camera_light), 0);
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dual_image[3 * i + c], kWeight[c]) << i;
}

TEST_F(DualMode, OutputViewPaintsTheCameraLightUnmaskedAndRelightsTheDual) {
  const std::vector<float> input_before = copyOf(input), output_before = copyOf(output);
  input_mask[kCentre] = 0.0f;  // the mask belongs to the projector: the camera light ignores it
  toggleDualMode();
  processMouse3(kLeft, kDown, 77, 77);
  EXPECT_EQ(litCells(camera_light), 1);
  EXPECT_EQ(camera_light[3 * kCentre], 0.5f);
  EXPECT_EQ(camera_light[3 * kCentre + 2], 0.125f);
  ASSERT_TRUE(relightWhilePainting(1e9));  // the stroke follows live, as in the input view
  expectDualOfCameraLight();
  processMouseActiveMotion3(4, 4);         // cell (0, 0)
  ASSERT_TRUE(relightWhilePainting(0.0));  // a later step adds its camera pixel's column of T, however slow
  expectDualOfCameraLight();
  processMouse3(kLeft, kUp, 4, 4);
  // The stroke's segment from (32, 31) to (0, 0), one cell a column.
  EXPECT_EQ(litCells(camera_light), 33);
  expectDualOfCameraLight();
  // Only the projector pixel that lights the painted camera cell changed in the dual image.
  EXPECT_EQ(dual_image[3 * swapped(kCentre)], 0.5f);
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_TRUE(holds(output, output_before));
}

TEST_F(DualMode, InputViewOnlyShowsInDualMode) {
  toggleDualMode();
  const std::vector<float> input_before = copyOf(input), output_before = copyOf(output);
  stroke(processMouse2);
  stroke(processMouse2, kRight);
  processMouse2(kLeft, kDown, 77, 77);
  processMouseActiveMotion2(4, 4);
  processMouse2(kLeft, kUp, 4, 4);
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_TRUE(holds(output, output_before));
  EXPECT_EQ(litCells(camera_light), 0);
  // Out of dual mode the output view paints nothing, as before.
  toggleDualMode();
  stroke(processMouse3);
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_EQ(litCells(camera_light), 0);
}

TEST_F(DualMode, RightPressInTheOutputViewRestoresWhite) {
  toggleDualMode();
  stroke(processMouse3);
  ASSERT_EQ(litCells(camera_light), 1);
  stroke(processMouse3, kRight);
  EXPECT_EQ(litCells(camera_light), 0);
  expectDualOfCameraLight();  // the release relit from the restored light
}

TEST_F(DualMode, LeavingAndEnteringKeepBothSidesExactly) {
  stroke(processMouse2);  // a projector stroke first
  const std::vector<float> input_painted = copyOf(input), output_relit = copyOf(output);
  toggleDualMode();
  stroke(processMouse3);
  const std::vector<float> light_painted = copyOf(camera_light), dual_relit = copyOf(dual_image);
  ASSERT_TRUE(toggleDualMode());
  EXPECT_EQ(dual_mode, 0);
  EXPECT_TRUE(holds(input, input_painted));
  EXPECT_TRUE(holds(output, output_relit));
  std::fill(dual_image, dual_image + imageFloatsIn(), -1.0f);
  ASSERT_TRUE(toggleDualMode());
  EXPECT_TRUE(holds(camera_light, light_painted));
  EXPECT_TRUE(holds(dual_image, dual_relit));
}

TEST_F(DualMode, EachSideUndoesItsOwnStrokes) {
  stroke(processMouse2);
  const std::vector<float> input_painted = copyOf(input);
  toggleDualMode();
  stroke(processMouse3);
  ASSERT_TRUE(undoPatternChange());  // the camera stroke, not the projector one
  EXPECT_EQ(litCells(camera_light), 0);
  expectDualOfCameraLight();
  EXPECT_TRUE(holds(input, input_painted));
  EXPECT_FALSE(undoPatternChange());
  ASSERT_TRUE(redoPatternChange());
  EXPECT_EQ(litCells(camera_light), 1);
  toggleDualMode();
  ASSERT_TRUE(undoPatternChange());  // now the projector stroke
  EXPECT_EQ(input[3 * kCentre], input_mask[kCentre]);
  EXPECT_EQ(litCells(camera_light), 1);
}

TEST_F(DualMode, KeyWaitsWhileAButtonIsHeld) {
  processMouse2(kLeft, kDown, 77, 77);
  EXPECT_FALSE(toggleDualMode());
  EXPECT_EQ(dual_mode, 0);
  processMouse2(kLeft, kUp, 77, 77);
  EXPECT_TRUE(toggleDualMode());
}

// Grids of their own sizes: the canvas has the camera's W_out × H_out cells, the dual image the
// projector's W_in × H_in, and the brush stays on the camera grid.
TEST(DualModeGrids, CanvasAndDualImageFollowTheirGrids) {
  if (T) releaseBuffers();
  setGridSizes(8, 6, 10, 7);
  allocateBuffers();
  resetViewerState();
  setModifierOverride(0);
  // Projector pixel (1, 1) alone lights camera pixel (4, 3), with 1 in every channel.
  std::fill(T, T + matrixFloats(), 0.0f);
  const int lit_in = 1 * H_in + 1, lit_out = 4 * H_out + 3;
  for (int c = 0; c < 3; ++c) T[(long(lit_in) * N_out + lit_out) * 3 + c] = 1.0f;
  std::fill(input_mask, input_mask + N_in, 1.0f);
  init_input();
  init_camera_light();
  toggleDualMode();
  EXPECT_EQ(dual_image[3 * lit_in], 1.0f);
  EXPECT_EQ(dual_image[3 * (N_in - 1)], 0.0f);
  square_brush = 1, light_radius = 0.5f;
  current_light_color[0] = current_light_color[1] = current_light_color[2] = 0.5f;
  // Window pixel (69, 77) of the output view lies in cell (4, 3) of the 10 × 7 grid, drawn 1.9 / 10 a
  // cell with the rows centred: column −0.19 .. 0, row −0.095 .. 0.095.
  processMouse3(kLeft, kDown, 69, 77);
  processMouse3(kLeft, kUp, 69, 77);
  const std::vector<float> light(camera_light, camera_light + imageFloatsOut());
  for (int o = 0; o < N_out; ++o) EXPECT_EQ(light[3 * o], o == lit_out ? 0.5f : 1.0f) << o;
  EXPECT_EQ(dual_image[3 * lit_in], 0.5f);
  // A 7 × 7 square brush on the last camera cell (9, 6) keeps the 4 × 4 cells on the grid; the
  // projector grid, 8 × 6, would hold none of them.
  light_radius = 3.0f;
  current_light_color[0] = 0.25f;
  processMouse3(kLeft, kDown, 150, 130);  // past the grid's bottom right: off it, nothing painted
  processMouse3(kLeft, kUp, 150, 130);
  int painted = 0;
  for (int o = 0; o < N_out; ++o) painted += camera_light[3 * o] == 0.25f;
  EXPECT_EQ(painted, 0);
  processMouse3(kLeft, kDown, 143, 124);  // cell (9, 6): column 0.76 .. 0.95, row −0.665 .. −0.475
  processMouse3(kLeft, kUp, 143, 124);
  for (int o = 0; o < N_out; ++o) painted += camera_light[3 * o] == 0.25f;
  EXPECT_EQ(painted, 16);
  EXPECT_EQ(camera_light[3 * (9 * H_out + 6)], 0.25f);
  EXPECT_EQ(camera_light[3 * (6 * H_out + 3)], 0.25f);
  releaseBuffers();
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
  resetViewerState();
}

}  // namespace
