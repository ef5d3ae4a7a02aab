// The frame loop: a frame redraws all six windows in a fixed order. Frames are drawn when something asks
// for one (an event, an expose) and one after another only while an animation runs.
#pragma once

void renderSceneAll();  // display callback of the top-level window, and the idle callback while animating
void renderScene();     // clears the top-level window, whose grey shows in the gaps
// Asks for one frame of the top-level window, which draws every window; nothing before the windows exist.
void requestFrame();

// The frame log, for measuring from outside: with $LTVIEW_FRAME_LOG=FILE each drawn frame appends one line
// "END WINDOW DRAWING" to FILE after its swap: END the CLOCK_MONOTONIC time in nanoseconds, WINDOW "all"
// for a frame of every window or the one window drawn alone on its own expose (main, overview, input,
// output, panel), DRAWING the nanoseconds its drawing took. Unset, it costs one test of a flag a frame.
long long frameLogStart();  // the time a frame starts, or 0 when there is no log
void noteFrameDrawn(const char* window, long long start);
// The display callback of a sub-window: draws it alone and notes it in the frame log.
template <void (*draw)(), const char* const* name>
void drawAndNote() {
  const long long start = frameLogStart();
  draw();
  noteFrameDrawn(*name, start);
}
