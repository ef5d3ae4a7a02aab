#include "panel/draw.h"

#include <cmath>

#include "pointer/layout.h"
#include "pointer/pointer.h"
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

int bitmapTextWidth(void* font, const char* text) {
  return glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text));
}

FittedLabel fitLabel(const char* text, void* font, int room, TextWidth width) {
  if (width(font, text) <= room) return {font, text};
  void* small = GLUT_BITMAP_HELVETICA_10;
  std::string shown = text;
  // Shortened only in the smaller font, one character at a time from the end, so as much as fits stays.
  while (!shown.empty() && width(small, shown.c_str()) > room) shown.pop_back();
  return {small, shown};
}

FittedLabel fitNumber(const char* text, void* font, int room, TextWidth width) {
  FittedLabel label = fitLabel(text, font, room, width);
  if (label.text != text) label.text.clear();
  return label;
}

int panelPixelsBetween(float from, float to) {
  // Panel x runs from -1 to 1 over the panel's width in pixels.
  const double across = double(to - from) * 0.5 * subWindowRect(kPanelType).width;
  return int(std::floor(across));
}

void drawFittedLabel(float x, float y, float right, float r, float g, float b, void* font, const char* text) {
  const FittedLabel label = fitLabel(text, font, panelPixelsBetween(x, right), bitmapTextWidth);
  drawLabel(x, y, r, g, b, label.font, label.text.c_str());
}

bool drawFittedNumber(float x, float y, float right, float r, float g, float b, void* font,
                      const char* text) {
  const FittedLabel label = fitNumber(text, font, panelPixelsBetween(x, right), bitmapTextWidth);
  if (label.text.empty()) return false;
  drawLabel(x, y, r, g, b, label.font, label.text.c_str());
  return true;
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
  // The label ends a pixel short of the right edge, where the outline runs.
  const float pixel = 2.0f / float(subWindowRect(kPanelType).width);
  drawFittedLabel(lx, ly, x1 - pixel, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, label);
}
