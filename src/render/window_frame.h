// The frame of every renderer: make its window current and clear it first, flush and swap at the end.
#pragma once

void beginWindowFrame(int window);  // glutSetWindow, clear colour, then clear depth
void endWindowFrame();              // glFlush, glutSwapBuffers

// When set, endWindowFrame calls it with the window just drawn before the swap, while the finished frame
// is still in the back buffer: how a save reads the picture on screen.
extern void (*frame_capture)(int window);
