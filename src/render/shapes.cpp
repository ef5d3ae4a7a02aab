/*
 * Emits flat shapes in immediate mode; drawOutline passes its corners through drawPoints.
 */
#include "render/shapes.h"

#include "render/gl_api.h"
#include "state/state.h"

void drawPoints(unsigned int mode, const float (*points)[2], int count, float z) {
  glBegin(mode);
  for (int k = 0; k < count; ++k) glVertex3f(points[k][0], points[k][1], z);
  glEnd();
}

void drawOutline(float x_min, float x_max, float y_min, float y_max, float z) {
  // The first corner comes again because GL_LINE_STRIP does not close itself.
  const float corners[5][2] = {
      {x_min, y_min}, {x_max, y_min}, {x_max, y_max}, {x_min, y_max}, {x_min, y_min}};
  drawPoints(GL_LINE_STRIP, corners, 5, z);
}
