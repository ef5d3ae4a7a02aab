#include "views/view_draw.h"

#include <cmath>

#include "render/gl_api.h"
#include "state/state.h"

float cellChannel(int show, float value, float gamma) {
  return float(double(show) * std::pow(double(value), double(gamma)));
}

CellRect cellRect(int x, int y) {
  const float c = 1.9f / float(Transport_res);
  return {float(x) * c - 0.95f, float(x + 1) * c - 0.95f, 0.95f - float(y + 1) * c, 0.95f - float(y) * c};
}

void drawImageCells(const float* image) {
  const int n = Transport_res;
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      const int p = x * n + y;
      glColor3f(cellChannel(red_show, image[3 * p], gamma_val),
                cellChannel(green_show, image[3 * p + 1], gamma_val),
                cellChannel(blue_show, image[3 * p + 2], gamma_val));
      const CellRect r = cellRect(x, y);
      glBegin(GL_QUADS);
      glVertex3f(r.left, r.bottom, 0);
      glVertex3f(r.right, r.bottom, 0);
      glVertex3f(r.right, r.top, 0);
      glVertex3f(r.left, r.top, 0);
      glEnd();
    }
}
