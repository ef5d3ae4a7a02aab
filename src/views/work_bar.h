// The work bar: a thin bar along the bottom edge of the output view, in the margin below the image, while a
// whole relight or a solve runs off the GL thread for longer than kWorkBarDelaySeconds, filled to the
// share of the work done. Work shorter than that (every relight of a 64 × 64 data set, which runs at once)
// shows no bar, so the pictures stay as they were. The GL thread alone reads and writes its state.
#pragma once

#include <functional>

constexpr double kWorkBarDelaySeconds = 0.3;
// The bar is redrawn this often while it shows, so that it follows a relight that publishes nothing else.
constexpr double kWorkBarIntervalSeconds = 0.1;

// When the work now running began, as the frames have seen it (-1: none runs).
struct WorkBarState {
  double busy_since = -1;
};

// The share to fill, or -1 for no bar: `busy` the work runs now with `fraction` done, at time `now`.
// The wait counts from the first call that saw it busy, across relights that supersede one another.
double workBarShare(WorkBarState* state, bool busy, double fraction, double now);

// Draws the bar in the current window (the output view) when it is due; its projection is left as the
// whole window's.
void drawWorkBar();
// Draws the bar filled to `share` (0 .. 1) whatever runs: three pixels high along the window's bottom edge,
// amber for the share done, grey for the rest.
void drawWorkBarShare(double share);
// True when the frame loop should draw the output view for the bar: it is due and was last drawn at least
// kWorkBarIntervalSeconds ago, or it shows and the work has ended.
bool workBarWantsFrame();
// A test's clock in seconds (empty: the steady clock).
void setWorkBarClockForTest(std::function<double()> clock);
