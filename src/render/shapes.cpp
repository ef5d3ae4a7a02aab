#include "render/shapes.h"

#include "render/gl_api.h"
#include "state/state.h"

void drawOutline(float x_min, float x_max, float y_min, float y_max, float z) {
  glBegin(GL_LINE_STRIP);
  glVertex3f(x_min, y_min, z);
  glVertex3f(x_max, y_min, z);
  glVertex3f(x_max, y_max, z);
  glVertex3f(x_min, y_max, z);
  glVertex3f(x_min, y_min, z);
  glEnd();
}

void drawTexturedImageSquare(float tm) {
  const float half = float(kImageHalfSide);
  glBegin(GL_QUADS);
  glTexCoord2f(tm, 0);
  glVertex3f(-half, -half, 0);
  glTexCoord2f(tm, tm);
  glVertex3f(half, -half, 0);
  glTexCoord2f(0, tm);
  glVertex3f(half, half, 0);
  glTexCoord2f(0, 0);
  glVertex3f(-half, half, 0);
  glEnd();
}
