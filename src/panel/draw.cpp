#include "panel/draw.h"

#include "render/gl_api.h"
#include "render/text.h"

void fillRect(float x0, float x1, float y0, float y1, float z) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y1, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x0, y0, z);
  glEnd();
}

void outlineRect(float x0, float x1, float y0, float y1, float z) {
  glBegin(GL_LINE_STRIP);
  glVertex3f(x0, y1, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x0, y0, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

void drawLine(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_LINES);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y1, z);
  glEnd();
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
