// In-process GL test support: the viewer's real windows under Xvfb, on a data set the test fills itself.
#pragma once

#include <cstddef>
#include <vector>

// Allocates the buffers (once), fills T with `fill(i, o, c)`, the mask with 1, restores every default,
// then loads as start-up does (outputT = T, input from the mask, relight, identity ramps, Tfactor).
void loadTestData(float (*fill)(long i, long o, int c));
// The same at other grid sizes: the buffers are made again when the sizes change.
void loadTestDataSized(int w_in, int h_in, int w_out, int h_out, float (*fill)(long i, long o, int c));

// Opens the viewer's windows once per process, exactly as start-up does, with the shader files of the
// source tree in the working directory. Later calls only rebuild the textures and ramps.
void openTestWindows();

// Resizes the top-level window as a user would and waits until the viewer has laid its windows out at the
// new size (the default is 810 × 472).
void resizeTestWindow(int width, int height);

// Reads back an RGB rectangle of a window's front buffer after its renderer ran and swapped; rows bottom-up
// as GL gives.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};
Pixels readWindow(int window);

// Reads back what the X server shows of a window, after its renderer ran and swapped; rows bottom-up, as
// readWindow gives them. Mesa's llvmpipe under Xvfb returns black for GL_FRONT reads, so this asks the X
// server for the window's pixels instead.
Pixels readWindowFromScreen(int window);

// The pixels a text sets in a GLUT bitmap font, drawn alone in white on black in `window`: the ink of a
// label drawn whole, to hold a drawn label against.
int textInk(int window, void* font, const char* text);

// Writes the pixels as a binary PPM at `path`, top row first; false when the file cannot be written.
bool writePixelsPpm(const Pixels& p, const char* path);

// With $LTVIEW_GL_DUMP set to a folder, writes the pixels there as NAME.ppm (top row first), for a look by
// eye; does nothing otherwise.
void dumpPixelsIfAsked(const Pixels& p, const char* name);
