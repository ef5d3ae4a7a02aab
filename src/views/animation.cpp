/*
 * Turns elapsed clock time into whole animation steps: takeSteps reads the replaceable clock, and
 * the fraction of a step stepsDue leaves over waits in the caller's timer.
 */
#include "views/animation.h"

#include <chrono>
#include <cmath>

namespace {
double monotonicNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double (*clock_now)() = monotonicNow;
}  // namespace

double animationNow() { return clock_now(); }

void setAnimationClock(double (*now)()) { clock_now = now ? now : monotonicNow; }

StepsDue stepsDue(double elapsed, double rate, double carry, int cap) {
  // A clock that went backwards, or no time at all, makes no step and keeps what was carried.
  if (!(elapsed > 0)) return {0, carry};
  const double due = elapsed * rate + carry;
  // Tested before the cast below, so a huge due after a long stall cannot overflow int.
  if (due >= double(cap)) return {cap, 0.0};
  // At 200 steps per second, 0.016 s with 0.5 carried gives 3.7: 3 steps now, 0.7 kept.
  const double whole = std::floor(due);
  return {int(whole), due - whole};
}

int takeSteps(AnimationTimer& timer, double rate, int cap) {
  const double now = animationNow();
  if (!timer.running) {
    timer.running = true;
    timer.last = now;
    timer.carry = 0;
    return 0;
  }
  const StepsDue due = stepsDue(now - timer.last, rate, timer.carry, cap);
  // Moves on even when no step is due: that time is now in carry and must not count twice.
  timer.last = now;
  timer.carry = due.carry;
  return due.steps;
}
