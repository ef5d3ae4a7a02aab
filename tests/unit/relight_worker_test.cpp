// Whole relights off the GL thread: the worker's image has the bits of the relight at once, only the newest
// relight asked for is ever shown, and a stroke drawn while one is pending ends in its own exact relight.
#include "transport/relight_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "pointer/pointer.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/dual.h"
#include "transport/relight.h"
#include "views/input_view.h"
#include "views/output_view.h"

namespace {

constexpr int kLeft = 0, kDown = 0, kUp = 1;

// Values of many magnitudes, so that sums taken in another order or by another route differ in their bits.
float entry(long i, long o, int c) {
  return float((i * 131 + o * 71 + c * 17) % 997) * 1e-3f + 1e-7f * float(o);
}

std::vector<float> copyOf(const float* image, long floats) {
  return std::vector<float>(image, image + floats);
}
bool holds(const float* image, const std::vector<float>& want) {
  return std::equal(want.begin(), want.end(), image);
}
// Largest difference between an image and the one wanted, against the wanted's largest value.
double relativeGap(const float* image, const std::vector<float>& want) {
  double gap = 0, largest = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    gap = std::max(gap, std::fabs(double(image[k]) - double(want[k])));
    largest = std::max(largest, std::fabs(double(want[k])));
  }
  return gap / largest;
}

class WholeRelights : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (T) releaseBuffers();
    setGridSizes(16, 12, 20, 15);
    allocateBuffers();
    for (long i = 0; i < N_in; ++i)
      for (long o = 0; o < N_out; ++o)
        for (int c = 0; c < 3; ++c) T[matrixIndex(i, o, c)] = entry(i, o, c);
  }
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
    for (int p = 0; p < N_in; ++p) input_mask[p] = p % 5 == 0 ? 0.5f : 1.0f;
    init_input();
    getLout();
    init_camera_light();
    getDual();
    square_brush = 1, light_radius = 1.5f;
    current_light_color[0] = 0.3f, current_light_color[1] = 0.7f, current_light_color[2] = 0.1f;
    setWholeRelightOffThreadForTest(1);
  }
  void TearDown() override {
    holdWholeRelightsForTest(false);
    stopWholeRelights();
    setWholeRelightOffThreadForTest(-1);
  }
  // The plain loop's relight of the input as it is now; the output is left as it was.
  static std::vector<float> exactOutput() {
    const std::vector<float> shown = copyOf(output, imageFloatsOut());
    getLoutReference();
    const std::vector<float> exact = copyOf(output, imageFloatsOut());
    std::copy(shown.begin(), shown.end(), output);
    return exact;
  }
  // A stroke in the input view from (x0, 77) to (x1, 40), each motion relit live as its frame would.
  static void paintStroke(int x0, int x1, bool release = true) {
    processMouse2(kLeft, kDown, x0, 77);
    relightWhilePainting(0.0);
    for (int x = x0; x1 > x0 ? x < x1 : x > x1; x += x1 > x0 ? 9 : -9) {
      processMouseActiveMotion2(x, 40);
      relightWhilePainting(0.0);
    }
    processMouseActiveMotion2(x1, 40);  // painted, not yet relit by a frame when the release comes
    if (release) processMouse2(kLeft, kUp, x1, 40);
  }
  // What the frames do while a relight is pending, once it is done.
  static void settle() {
    waitForWholeRelights();
    takeFinishedRelights();
  }
};

TEST_F(WholeRelights, AReleaseOffTheThreadEndsInTheBitsOfTheRelightAtOnce) {
  std::vector<float> at_once;
  for (int off_thread : {0, 1}) {
    SetUp();
    setWholeRelightOffThreadForTest(off_thread);
    paintStroke(20, 130);
    const std::vector<float> exact = exactOutput();
    EXPECT_EQ(wholeRelightPending(), off_thread == 1);
    // Meanwhile the picture holds the live steps, the last motion's included, to float rounding.
    EXPECT_LT(relativeGap(output, exact), 1e-5) << off_thread;
    settle();
    EXPECT_TRUE(holds(output, exact)) << off_thread;
    EXPECT_FALSE(wholeRelightPending());
    if (off_thread == 0) at_once = copyOf(output, imageFloatsOut());
  }
  EXPECT_TRUE(holds(output, at_once));  // the same stroke, the same bits by either path
}

TEST_F(WholeRelights, ASecondStrokeWhileOneIsPendingEndsInItsOwnRelight) {
  holdWholeRelightsForTest(true);
  paintStroke(20, 130);
  ASSERT_TRUE(wholeRelightPending());
  // The second stroke starts before the first's relight has even begun; it finishes mid-stroke.
  current_light_color[0] = 0.9f;
  paintStroke(140, 30, false);
  holdWholeRelightsForTest(false);
  settle();
  // The first stroke's exact image came in under the second: the step goes on from the light it was summed
  // from, so the second's changes stay in the picture.
  relightWhilePainting(0.0);
  EXPECT_LT(relativeGap(output, exactOutput()), 1e-5);
  processMouse2(kLeft, kUp, 30, 40);
  settle();
  EXPECT_TRUE(holds(output, exactOutput()));
  // And a second stroke released before the first's relight ran: only its own relight is ever taken.
  holdWholeRelightsForTest(true);
  paintStroke(30, 100);
  current_light_color[1] = 0.05f;
  paintStroke(60, 120);
  holdWholeRelightsForTest(false);
  WholeRelight done;
  waitForWholeRelights();
  ASSERT_TRUE(takeWholeRelight(WholePicture::kOutput, &done));
  EXPECT_TRUE(holds(input, done.light));
  EXPECT_FALSE(takeWholeRelight(WholePicture::kOutput, &done));
}

TEST_F(WholeRelights, ANewerRelightSupersedesOneFinishedOrRunning) {
  std::vector<float> first(imageFloatsIn(), 0.25f), second(imageFloatsIn(), 0.5f), want(imageFloatsOut());
  relightSum(T, second.data(), want.data(), N_in, N_out);
  WholeRelight done;
  // Finished and not yet taken when the newer is asked for: the older is never handed out.
  startWholeRelight(WholePicture::kOutput, first.data());
  waitForWholeRelights();
  ASSERT_TRUE(wholeRelightFinished());
  holdWholeRelightsForTest(true);
  startWholeRelight(WholePicture::kOutput, second.data());
  EXPECT_FALSE(takeWholeRelight(WholePicture::kOutput, &done));
  holdWholeRelightsForTest(false);
  // Running when the newer is asked for (or still queued: either way the older is dropped).
  startWholeRelight(WholePicture::kOutput, first.data());
  startWholeRelight(WholePicture::kOutput, second.data());
  waitForWholeRelights();
  ASSERT_TRUE(takeWholeRelight(WholePicture::kOutput, &done));
  EXPECT_EQ(done.light, second);
  EXPECT_EQ(done.image, want);
  EXPECT_FALSE(wholeRelightPending());
  // Stopped: nothing is left to take.
  startWholeRelight(WholePicture::kOutput, first.data());
  stopWholeRelights();
  EXPECT_FALSE(wholeRelightPending());
  EXPECT_FALSE(takeWholeRelight(WholePicture::kOutput, &done));
}

TEST_F(WholeRelights, ADualRelightAskedForWhileAnOutputRelightRunsLeavesBothToBeTaken) {
  std::vector<float> light(imageFloatsIn(), 0.5f), camera(imageFloatsOut(), 0.25f);
  std::vector<float> want_output(imageFloatsOut()), want_dual(imageFloatsIn());
  relightSum(T, light.data(), want_output.data(), N_in, N_out);
  dualSum(T, camera.data(), want_dual.data(), N_in, N_out);
  // The output relight is held on the worker as it begins, the dual one is asked for meanwhile.
  std::promise<void> began, go_on;
  std::shared_future<void> go = go_on.get_future().share();
  bool first = true;
  setWholeRelightStartHookForTest([&] {
    if (!first) return;
    first = false;
    began.set_value();
    go.wait();
  });
  startWholeRelight(WholePicture::kOutput, light.data());
  began.get_future().wait();
  startWholeRelight(WholePicture::kDual, camera.data());
  go_on.set_value();
  waitForWholeRelights();
  setWholeRelightStartHookForTest(nullptr);
  WholeRelight output_done, dual_done;
  ASSERT_TRUE(takeWholeRelight(WholePicture::kOutput, &output_done));
  ASSERT_TRUE(takeWholeRelight(WholePicture::kDual, &dual_done));
  EXPECT_EQ(output_done.image, want_output);
  EXPECT_EQ(dual_done.image, want_dual);
}

TEST_F(WholeRelights, DualModeSumsOffTheThreadToTheBitsOfThePlainLoop) {
  std::vector<float> want(imageFloatsIn());
  const auto expectDualExact = [&](const char* when) {
    dualSumReference(T, camera_light, want.data(), N_in, N_out);
    EXPECT_TRUE(holds(dual_image, want)) << when;
  };
  for (int p = 0; p < N_out; ++p) camera_light[3 * p + 1] = float(p % 9) * 0.125f;
  ASSERT_TRUE(toggleDualMode());
  EXPECT_TRUE(wholeRelightPending());
  settle();
  expectDualExact("entering");
  processMouse3(kLeft, kDown, 77, 77);
  relightWhilePainting(0.0);
  processMouseActiveMotion3(30, 30);
  processMouse3(kLeft, kUp, 30, 30);
  EXPECT_TRUE(wholeRelightPending());
  settle();
  expectDualExact("after a stroke");
}

TEST_F(WholeRelights, UndoShowsItsChangeAtOnceAndEndsExact) {
  const std::vector<float> before = exactOutput();
  paintStroke(20, 130);
  settle();
  ASSERT_TRUE(undoPatternChange());
  EXPECT_TRUE(wholeRelightPending());
  EXPECT_LT(relativeGap(output, before), 1e-5);  // the few pixels the step changed, relit at once
  settle();
  EXPECT_TRUE(holds(output, before));
}

}  // namespace
