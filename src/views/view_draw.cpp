#include "views/view_draw.h"

#include <cmath>

#include "render/gl_api.h"
#include "state/state.h"
#include "transport/save_files.h"

float cellSize() { return 1.9f / float(Transport_res); }

void cellQuad(int x, int y, float c, float corners[4][2]) {
  const float half = float(kImageHalfSide);
  const float left = float(x) * c - half, right = float(x + 1) * c - half;
  const float bottom = half - float(y + 1) * c, top = half - float(y) * c;
  corners[0][0] = left;
  corners[0][1] = bottom;
  corners[1][0] = right;
  corners[1][1] = bottom;
  corners[2][0] = right;
  corners[2][1] = top;
  corners[3][0] = left;
  corners[3][1] = top;
}

void drawImageCells(const float* image) {
  const int n = Transport_res;
  const float c = cellSize();
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const int p = x * n + y;
      glColor3f(displayChannel(red_show, image[3 * p], gamma_val),
                displayChannel(green_show, image[3 * p + 1], gamma_val),
                displayChannel(blue_show, image[3 * p + 2], gamma_val));
      float corners[4][2];
      cellQuad(x, y, c, corners);
      glBegin(GL_QUADS);
      for (const auto& p : corners) glVertex3f(p[0], p[1], 0);
      glEnd();
    }
}

void setSelectionOutlineColour() {
  if (dual_mode == 1)
    glColor3f(0, 1, 1);
  else
    glColor3f(1, 0, 0);
}
