#include "panel/draw.h"

#include "render/gl_api.h"
#include "render/shapes.h"
#include "render/text.h"

namespace {
// The four corners from the top left clockwise, and the first once more when the outline is closed.
void drawCorners(unsigned int mode, float x0, float x1, float y0, float y1, float z, bool closed) {
  const float corners[5][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}};
  drawPoints(mode, corners, closed ? 5 : 4, z);
}
}  // namespace

void fillRect(float x0, float x1, float y0, float y1, float z) {
  drawCorners(GL_QUADS, x0, x1, y0, y1, z, false);
}

void outlineRect(float x0, float x1, float y0, float y1, float z) {
  drawCorners(GL_LINE_STRIP, x0, x1, y0, y1, z, true);
}

void drawLine(float x0, float y0, float x1, float y1, float z) {
  const float ends[2][2] = {{x0, y0}, {x1, y1}};
  drawPoints(GL_LINES, ends, 2, z);
}

void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, float z) {
  const float corners[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
  drawPoints(GL_TRIANGLES, corners, 3, z);
}

void drawLabel(float x, float y, float r, float g, float b, void* font, const char* text) {
  glColor3f(r, g, b);
  renderBitmapString(x, y, kTextZ, font, text);
}

void drawButton(float x0, float x1, float y0, float y1, bool on, const char* label, float lx, float ly) {
  if (on)
    glColor3f(0.5f, 0.5f, 0.2f);
  else
    glColor3f(0.2f, 0.2f, 0.2f);
  fillRect(x0, x1, y0, y1, kFillZ);
  if (on)
    glColor3f(1.0f, 0.0f, 0.0f);
  else
    glColor3f(0.0f, 0.0f, 0.0f);
  outlineRect(x0, x1, y0, y1, kOutlineZ);
  drawLabel(lx, ly, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, label);
}
