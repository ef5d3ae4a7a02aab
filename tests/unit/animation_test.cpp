#include "views/animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "state/state.h"
#include "views/main_view.h"

namespace {

struct DueCase {
  double elapsed, rate, carry;
  int cap;
  int steps;
  double carry_after;
};

TEST(StepsDue, WholeStepsOfTheElapsedTimeWithTheFractionCarried) {
  // Worked by hand: elapsed × rate + carry, its whole part (at most the cap), the fraction carried.
  const DueCase cases[] = {
      {0.5, 100, 0.0, 20, 20, 0.0},             // 50 due, cut to the cap: nothing carried
      {0.0625, 100, 0.0, 20, 6, 0.25},          // 6.25
      {0.0625, 100, 0.75, 20, 7, 0.0},          // 6.25 + 0.75 = 7 exactly
      {0.00390625, 100, 0.5, 20, 0, 0.890625},  // 0.390625 + 0.5: not yet a step
      {0.25, 8, 0.0, 20, 2, 0.0},               // 2 exactly
      {0.0, 100, 0.5, 20, 0, 0.5},              // no time, nothing changes
      {-1.0, 100, 0.5, 20, 0, 0.5},             // a clock that went back makes no step
      {0.2, 100, 0.0, 20, 20, 0.0},             // exactly the cap
      {1.0, 1200, 0.0, 240, 240, 0.0},          // a stalled frame of the easing
  };
  for (const DueCase& c : cases) {
    const StepsDue due = stepsDue(c.elapsed, c.rate, c.carry, c.cap);
    EXPECT_EQ(due.steps, c.steps) << c.elapsed << " s at " << c.rate;
    EXPECT_DOUBLE_EQ(due.carry, c.carry_after) << c.elapsed << " s at " << c.rate;
  }
}

double fake_now = 0;
double fakeClock() { return fake_now; }

TEST(AnimationTimer, FirstFrameStartsTheClockThenStepsFollowTheTime) {
  setAnimationClock(fakeClock);
  fake_now = 50.0;
  AnimationTimer timer;
  EXPECT_EQ(takeSteps(timer, 100, 20), 0);  // the frame after the event shows the event's state
  EXPECT_TRUE(timer.running);
  fake_now = 50.0625;  // 6.25 steps
  EXPECT_EQ(takeSteps(timer, 100, 20), 6);
  fake_now = 50.0703125;  // 0.78125 more, with 0.25 carried: 1.03125
  EXPECT_EQ(takeSteps(timer, 100, 20), 1);
  fake_now = 60.0;  // a long stall: only the cap
  EXPECT_EQ(takeSteps(timer, 100, 20), 20);
  timer.running = false;  // the animation ended; the next one starts afresh
  fake_now = 70.0;
  EXPECT_EQ(takeSteps(timer, 100, 20), 0);
  setAnimationClock(nullptr);
}

TEST(AnimationTimer, ARestartCarriesNoFractionOfTheLastRun) {
  setAnimationClock(fakeClock);
  fake_now = 10.0;
  AnimationTimer timer;
  takeSteps(timer, 100, 20);
  fake_now = 10.0099;  // 0.99 steps: none yet, 0.99 carried
  EXPECT_EQ(takeSteps(timer, 100, 20), 0);
  timer.running = false;  // stopped, then started again
  fake_now = 20.0;
  EXPECT_EQ(takeSteps(timer, 100, 20), 0);
  fake_now = 20.005;  // half a step of the new run: with the old 0.99 it would be one step
  EXPECT_EQ(takeSteps(timer, 100, 20), 0);
  fake_now = 20.01;
  EXPECT_EQ(takeSteps(timer, 100, 20), 1);
  setAnimationClock(nullptr);
}

TEST(AnimationTimer, SameStepsWhateverTheFrameRate) {
  // One second of stepping in 100 frames or in 7 frames takes the same 100 steps (cap permitting).
  setAnimationClock(fakeClock);
  for (int frames : {100, 7, 3}) {
    AnimationTimer timer;
    fake_now = 0;
    takeSteps(timer, 100, 1000);
    int total = 0;
    for (int f = 1; f <= frames; ++f) {
      fake_now = double(f) / frames;
      total += takeSteps(timer, 100, 1000);
    }
    EXPECT_NEAR(total, 100, 1) << frames << " frames";
  }
  setAnimationClock(nullptr);
}

// Easing steps until every bound of the visible window is within one main-view pixel of its target.
int stepsToWithinOnePixel() {
  int steps = 0;
  for (; steps < 100000; ++steps) {
    const float pixel = (target_main_x_max - target_main_x_min) / 466.0f;
    if (std::fabs(main_x_min - target_main_x_min) < pixel &&
        std::fabs(main_x_max - target_main_x_max) < pixel &&
        std::fabs(main_y_min - target_main_y_min) < pixel &&
        std::fabs(main_y_max - target_main_y_max) < pixel)
      break;
    updatecamera();
  }
  return steps;
}

TEST(EasingRate, AZoomSettlesWithinOnePixelInAboutHalfASecond) {
  resetViewerState();
  // A zoom from the whole view to its middle quarter: every bound moves 0.75, each step closes 1/101 of
  // what is left, and a pixel of the target view is 0.5 / 466, so n steps with 0.75·(100/101)ⁿ < 0.5 / 466.
  target_main_x_min = target_main_y_min = -0.25f;
  target_main_x_max = target_main_y_max = 0.25f;
  animation = 100;
  const int steps = stepsToWithinOnePixel();
  const int closed_form = int(std::ceil(std::log(0.75 * 932.0) / std::log(101.0 / 100.0)));
  EXPECT_NEAR(steps, closed_form, 2);
  const double seconds = steps / kEasingStepsPerSecond;
  EXPECT_GT(seconds, 0.3);
  EXPECT_LT(seconds, 0.7);
}

TEST(EasingRate, TheCameraComesToRestAfterAZoomAndAfterAReset) {
  resetViewerState();
  target_main_x_min = target_main_y_min = -0.3f;
  target_main_x_max = target_main_y_max = 0.1f;
  EXPECT_FALSE(cameraSettled());
  int steps = 0;
  while (!cameraSettled() && steps < 20000) updatecamera(), ++steps;
  EXPECT_TRUE(cameraSettled());
  EXPECT_LT(steps, 20000);
  // At rest a step changes no bound, and the fade stays where its colour is black.
  const float before[4] = {main_x_min, main_x_max, main_y_min, main_y_max};
  updatecamera();
  const float after[4] = {main_x_min, main_x_max, main_y_min, main_y_max};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(before[n], after[n]);
  EXPECT_LT((1.0f - fade) * 255.0f, 0.25f);

  // The fade is done when a quarter level from black: (1 − 0.999) · 255 = 0.255 is not yet, 0.9991 is.
  resetViewerState();
  fade = 0.999f;
  EXPECT_FALSE(fadeSettled());
  fade = 0.9991f;
  EXPECT_TRUE(fadeSettled());

  // A reset of a camera already at the whole view still runs its 150 slow steps of the weight.
  resetViewerState();
  fade = 1.0f;
  animation = 250;
  EXPECT_TRUE(fadeSettled());
  EXPECT_FALSE(boundsSettled());
  EXPECT_FALSE(cameraSettled());
}
}  // namespace
