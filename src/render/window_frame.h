// The frame of every renderer: make its window current and clear it first, flush and swap at the end.
#pragma once

// Every window draws in the one GL context the windows share (one context compiles the driver's shaders
// once, where a context per window compiled them in each at the first frame): the state a window's
// drawing starts from is set at each frame's start, from what its creation gave it here.
struct WindowDrawing {
  float clear_r, clear_g, clear_b;
  float left, right, bottom, top;  // the projection's plane window
};
void setWindowDrawing(int window, const WindowDrawing& drawing);

// glutSetWindow, the window's drawing state (clear colour, projection, viewport, depth test, texture unit
// 0 active), then clears colour and depth.
void beginWindowFrame(int window);
void endWindowFrame();              // glFlush, glutSwapBuffers

// When set, endWindowFrame calls it with the window just drawn before the swap, while the finished frame
// is still in the back buffer: how a save reads the picture on screen.
extern void (*frame_capture)(int window);
