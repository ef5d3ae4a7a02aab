#include "gl_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "app/windows.h"
#include "gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight.h"

namespace {
bool windows_open = false;
}

void loadTestData(float (*fill)(long i, long o, int c)) {
  if (!T) allocateBuffers();
  resetViewerState();
  maxTvalue = 0;
  for (long i = 0; i < kPixels; ++i)
    for (long o = 0; o < kPixels; ++o)
      for (int c = 0; c < 3; ++c) {
        const float v = fill(i, o, c);
        T[(i * kPixels + o) * 3 + c] = v;
        if (maxTvalue < v) maxTvalue = v;
      }
  for (int k = 0; k < kPixels; ++k) input_mask[k] = 1.0f;
  for (long n = 0; n < kMatrixFloats; ++n) outputT[n] = T[n];
  init_input();
  getLout();
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  Tfactor = gainFromHandle(scale_factor);
  if (windows_open) {
    genTex();
    genRAMP();
  }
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

Pixels readWindow(int window) {
  glutSetWindow(window);
  Pixels p;
  p.width = glutGet(GLUT_WINDOW_WIDTH);
  p.height = glutGet(GLUT_WINDOW_HEIGHT);
  p.rgb.resize(std::size_t(p.width) * p.height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_FRONT);  // the renderer has swapped: its frame is in front
  glFinish();
  glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
  return p;
}
