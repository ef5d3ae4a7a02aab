#include "app/keys.h"

#include <cstdlib>

#include "render/gl_api.h"
#include "state/state.h"
#include "transport/buffers.h"

namespace {
// The counters index T as pixel indices, so a step past either end stays at the end.
int stepCounter(int counter, int step) {
  const int next = counter + step;
  if (next < 0) return 0;
  if (next > kPixels - 1) return kPixels - 1;
  return next;
}
}  // namespace

void processNormalKeys(unsigned char key, int, int) {
  if (key == 'q') {
    releaseBuffers();
    std::exit(1);
  }
  if (key == 'v') main_value = main_value == 0 ? 1 : 0;
}

void processSpecialKeys(int key, int, int) {
  if (mode == 2) {
    if (key == GLUT_KEY_LEFT) col_count = stepCounter(col_count, -1);
    if (key == GLUT_KEY_RIGHT) col_count = stepCounter(col_count, +1);
  } else if (mode == 3) {
    if (key == GLUT_KEY_DOWN) row_count = stepCounter(row_count, +1);
    if (key == GLUT_KEY_UP) row_count = stepCounter(row_count, -1);
  }
}
