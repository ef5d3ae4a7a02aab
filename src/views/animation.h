// Animations by elapsed time: the camera easing, the click rectangle's fade and the automatic column and
// row stepping each take a fixed number of steps per second, whatever the frame rate.
//
// A frame asks its timer how many steps are due since the last frame and applies the per-step arithmetic
// that many times (at most a cap, so a frame after a long stall does not jump). The clock is injected, so
// tests decide what time it is.
#pragma once

// Easing steps per second of the camera: a zoom across the whole view (466 pixels) comes
// within one pixel of its target after ln(466) / ln(101 / 100) ≈ 618 steps, about half a second.
constexpr double kEasingStepsPerSecond = 1200.0;
// Fade steps per second of the click rectangle: its yellow halves in 70 steps (0.35 s), it sinks behind
// the cells after 61 (0.3 s) and behind the matrix after 242 (1.2 s), and it is black after 694 (3.5 s).
constexpr double kFadeStepsPerSecond = 200.0;
// Column or row steps per second of the panel's arrows.
constexpr double kSteppingStepsPerSecond = 100.0;
// Steps one frame applies at most: a frame later than this many steps' time slows the animation down.
constexpr int kMaxEasingStepsPerFrame = 240;
constexpr int kMaxFadeStepsPerFrame = 30;
constexpr int kMaxSteppingStepsPerFrame = 20;

// Seconds on the animation clock: a monotonic clock unless a test set another.
double animationNow();
// Tests: the clock to read from now on; nullptr goes back to the monotonic clock.
void setAnimationClock(double (*now)());

// Steps due after `elapsed` seconds at `rate` steps per second, with `carry` steps' worth of time left
// over from before: floor(elapsed × rate + carry), at most `cap`. The fraction left over is carried to the
// next frame; when the cap cuts the steps, nothing is carried (the time beyond the cap is dropped).
struct StepsDue {
  int steps;
  double carry;
};
StepsDue stepsDue(double elapsed, double rate, double carry, int cap);

// The time base of one animation. A frame of an animation that was not running starts it: no step is due
// in that frame (it shows the state the event left), and its time counts from there.
struct AnimationTimer {
  bool running = false;
  double last = 0;   // clock reading of the last frame that took steps
  double carry = 0;  // steps' worth of time left from earlier frames
};
// Steps due in this frame for the timer; the caller says afterwards whether the animation still runs.
int takeSteps(AnimationTimer& timer, double rate, int cap);
