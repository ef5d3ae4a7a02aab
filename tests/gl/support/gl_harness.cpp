/*
 * Runs the viewer's own windows on a matrix computed by a callback and brings the drawn pixels
 * back as RGB rows. The loaders fill T and the mask, then hand over to the viewer's preparation; a
 * static flag tells them whether windows exist whose textures and ramps must follow the new data.
 * Drawing is left to the caller: a renderer runs first, then a read function selects the window
 * and copies its frame. Both read functions give bottom-up rows, so their pictures can be compared
 * byte for byte or dumped as PPM.
 */
#include "gl_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/windows.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/text.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {
bool windows_open = false;
}

void loadTestData(float (*fill)(long i, long o, int c)) {
  if (!T) allocateBuffers();
  resetViewerState();
  // Starts at 0, not at the first entry: a matrix holding only -0.5 and 0 leaves the maximum at 0.
  maxTvalue = 0;
  for (long i = 0; i < N_in; ++i)
    for (long o = 0; o < N_out; ++o)
      for (int c = 0; c < 3; ++c) {
        const float v = fill(i, o, c);
        // Output pixels run fastest, three channels each: with N_out = 1200, entry i = 2, o = 5, c
        // = 1 lands at (2 · 1200 + 5) · 3 + 1 = 7216.
        T[(i * N_out + o) * 3 + c] = v;
        if (maxTvalue < v) maxTvalue = v;
      }
  for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
  prepareLoadedDataSet();
  // Textures and ramps need a GL context; before the windows open there is none, and
  // openTestWindows builds them itself.
  if (windows_open) {
    genTex();
    genRAMP();
  }
}

void loadTestDataSized(int w_in, int h_in, int w_out, int h_out, float (*fill)(long i, long o, int c)) {
  // Must come before the new sizes are set and filled: loadTestData allocates only when T is null,
  // so old buffers would otherwise be indexed with the new sizes. Equal sizes keep the buffers and
  // just overwrite them.
  if (T && (W_in != w_in || H_in != h_in || W_out != w_out || H_out != h_out)) releaseBuffers();
  setGridSizes(w_in, h_in, w_out, h_out);
  loadTestData(fill);
}

void openTestWindows() {
  if (!windows_open) {
    // The shader program reads its files from the working directory, as the viewer does.
    if (chdir(LTVIEW_SHADER_DIR) != 0) std::abort();
    static char name[] = "gl_test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    openWindows(&argc, argv);
    windows_open = true;
  }
  genTex();
  genRAMP();
}

void resizeTestWindow(int width, int height) {
  glutSetWindow(mainWindow);
  glutReshapeWindow(width, height);
  for (int i = 0; i < 500; ++i) {
    glutMainLoopEvent();
    const WindowRect now = fittedWindowRect();
    glutSetWindow(panel);
    // The fitted rectangle alone is not enough: the panel's actual width must also match its
    // layout, which shows the sub-windows have followed.
    if (now.width == width && now.height == height &&
        glutGet(GLUT_WINDOW_WIDTH) == subWindowRect(kPanelType).width)
      break;
    usleep(10000);
  }
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();  // the sub-windows' own reshapes
}

Pixels readWindow(int window) {
  glutSetWindow(window);
  Pixels p;
  p.width = glutGet(GLUT_WINDOW_WIDTH);
  p.height = glutGet(GLUT_WINDOW_HEIGHT);
  p.rgb.resize(std::size_t(p.width) * p.height * 3);
  // Rows are stored without padding. At the default alignment of 4, a row of 154 pixels (462
  // bytes) would take 464 and run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);  // the renderer has swapped: its frame is in front
  glFinish();
  glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
  return p;
}

bool writePixelsPpm(const Pixels& p, const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (int y = p.height - 1; y >= 0; --y) std::fwrite(p.at(0, y), 3, p.width, f);
  return std::fclose(f) == 0;
}

void dumpPixelsIfAsked(const Pixels& p, const char* name) {
  const char* dir = std::getenv("LTVIEW_GL_DUMP");
  if (!dir) return;
  const std::string path = std::string(dir) + "/" + name + ".ppm";
  writePixelsPpm(p, path.c_str());
}

// Xlib is not linked into the tests; its one needed call is looked up at run time, from the library the
// GL and GLUT libraries already load.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

Pixels readWindowFromScreen(int window) {
  glutSetWindow(window);
  glFinish();
  Pixels p;
  p.width = glutGet(GLUT_WINDOW_WIDTH);
  p.height = glutGet(GLUT_WINDOW_HEIGHT);
  p.rgb.assign(std::size_t(p.width) * p.height * 3, 0);
  using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
  using Sync = int (*)(Display*, Bool);
  static void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
  if (!x11) std::abort();
  const auto get_image = reinterpret_cast<GetImage>(dlsym(x11, "XGetImage"));
  const auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
  if (!get_image || !sync) std::abort();
  Display* display = glXGetCurrentDisplay();
  // Waits until the X server has handled the requests sent so far, so the image fetched next
  // includes them.
  sync(display, False);
  XImage* image = get_image(display, glXGetCurrentDrawable(), 0, 0, p.width, p.height, AllPlanes, ZPixmap);
  if (!image) std::abort();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned long v = XGetPixel(image, x, y);
      // X images run top-down, so the row is flipped: in a window 154 high, y = 0 goes to row 153.
      unsigned char* out = &p.rgb[(std::size_t(p.height - 1 - y) * p.width + x) * 3];
      // Shifting by the mask's trailing zeros brings the channel down to a byte: with mask
      // 0xff0000, 0xcc0000 shifts by 16 to 204.
      out[0] = (v & image->red_mask) >> __builtin_ctzl(image->red_mask);
      out[1] = (v & image->green_mask) >> __builtin_ctzl(image->green_mask);
      out[2] = (v & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
    }
  XDestroyImage(image);
  return p;
}

// Replaces the window's picture, so the caller has to render again before reading its view. The
// matrices are pushed and popped to leave the renderer's own projection intact.
int textInk(int window, void* font, const char* text) {
  glutSetWindow(window);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor3f(1, 1, 1);
  renderBitmapString(-0.9f, 0.0f, -1.0f, font, text);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glutSwapBuffers();
  const Pixels p = readWindowFromScreen(window);
  glClearColor(1, 1, 1, 0);  // the sub-windows' own clear colour
  int ink = 0;
  for (std::size_t k = 0; k < p.rgb.size(); k += 3) ink += p.rgb[k] > 127;
  return ink;
}
