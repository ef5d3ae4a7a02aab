#include "render/shapes.h"

#include "render/gl_api.h"
#include "state/state.h"

void drawPoints(unsigned int mode, const float (*points)[2], int count, float z) {
  glBegin(mode);
  for (int k = 0; k < count; ++k) glVertex3f(points[k][0], points[k][1], z);
  glEnd();
}

void drawOutline(float x_min, float x_max, float y_min, float y_max, float z) {
  const float corners[5][2] = {
      {x_min, y_min}, {x_max, y_min}, {x_max, y_max}, {x_min, y_max}, {x_min, y_min}};
  drawPoints(GL_LINE_STRIP, corners, 5, z);
}

void drawTexturedImageSquare(float columns, float rows) {
  const float half = float(kImageHalfSide);
  glBegin(GL_QUADS);
  glTexCoord2f(rows, 0);
  glVertex3f(-half, -half, 0);
  glTexCoord2f(rows, columns);
  glVertex3f(half, -half, 0);
  glTexCoord2f(0, columns);
  glVertex3f(half, half, 0);
  glTexCoord2f(0, 0);
  glVertex3f(-half, half, 0);
  glEnd();
}
