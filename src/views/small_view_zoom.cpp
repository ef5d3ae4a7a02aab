#include "views/small_view_zoom.h"

#include <algorithm>
#include <cmath>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/main_view.h"

namespace {
float halfSide(int steps) { return std::ldexp(1.0f, -steps); }  // exact: a power of two

// Keeps the window centre - half .. centre + half inside -1 .. 1; the whole plane has its centre at 0.
SmallViewZoom keptInside(SmallViewZoom z) {
  z.steps = std::clamp(z.steps, 0, kMostSmallViewZoomSteps);
  const float room = 1.0f - halfSide(z.steps);
  z.x = std::clamp(z.x, -room, room);
  z.y = std::clamp(z.y, -room, room);
  return z;
}

bool onWindow(float c) { return c >= -1.0f && c <= 1.0f; }

// The read-out box's size in window pixels, as the main view's half width sizes its box there: the main
// view's at the default size (233), lines 15.5 pixels apart, whatever the small view's size and zoom.
constexpr float kSmallReadoutHalfWidthPixels = 233.0f;
}  // namespace

ViewWindow smallViewWindow(const SmallViewZoom& zoom) {
  const float h = halfSide(zoom.steps);
  return {zoom.x - h, zoom.x + h, zoom.y - h, zoom.y + h};
}

void smallViewPlanePoint(const SmallViewZoom& zoom, float cx, float cy, float* u, float* v) {
  *u = cx, *v = cy;
  if (zoom.steps == 0 || !onWindow(cx) || !onWindow(cy)) return;
  const float h = halfSide(zoom.steps);
  *u = zoom.x + cx * h;
  *v = zoom.y + cy * h;
}

SmallViewZoom zoomSmallView(const SmallViewZoom& zoom, bool in, float cx, float cy) {
  float u, v;
  smallViewPlanePoint(zoom, cx, cy, &u, &v);
  SmallViewZoom z = zoom;
  z.steps = std::clamp(zoom.steps + (in ? 1 : -1), 0, kMostSmallViewZoomSteps);
  const float h = halfSide(z.steps);
  z.x = u - cx * h, z.y = v - cy * h;
  return keptInside(z);
}

SmallViewZoom panSmallView(const SmallViewZoom& from, float cx0, float cy0, float cx1, float cy1) {
  const float h = halfSide(from.steps);
  SmallViewZoom z = from;
  z.x = from.x - (cx1 - cx0) * h;
  z.y = from.y - (cy1 - cy0) * h;
  return keptInside(z);
}

SmallViewZoom& smallViewZoom(int type) { return type == kOutputViewType ? output_zoom : input_zoom; }

void smallViewPoint(int type, int x, int y, float* u, float* v) {
  float cx = 0, cy = 0;
  convertsubdomain(x, y, type, &cx, &cy);
  smallViewPlanePoint(smallViewZoom(type), cx, cy, u, v);
}

bool smallViewZoomMouse(int type, int button, int state, int x, int y) {
  float cx = 0, cy = 0;
  convertsubdomain(x, y, type, &cx, &cy);
  SmallViewZoom& zoom = smallViewZoom(type);
  if (isWheelUp(button) || isWheelDown(button)) {
    // A wheel notch comes as a press and a release; the press steps, both are the zoom's.
    if (isPress(state) && onWindow(cx) && onWindow(cy)) zoom = zoomSmallView(zoom, isWheelUp(button), cx, cy);
    return true;
  }
  if (isPress(state) && isShiftAlone(queryModifiers())) {
    if (isRightButton(button)) {
      zoom = SmallViewZoom{0, 0.0f, 0.0f};
      return true;
    }
    small_pan_type = type;
    small_pan_x = cx, small_pan_y = cy;
    small_pan_from = zoom;
    return true;
  }
  if (isRelease(state) && small_pan_type == type) {
    small_pan_type = 0;
    return true;
  }
  return false;
}

bool smallViewZoomDrag(int type, int x, int y) {
  if (small_pan_type != type) return false;
  float cx = 0, cy = 0;
  convertsubdomainHeld(x, y, type, &cx, &cy);
  smallViewZoom(type) = panSmallView(small_pan_from, small_pan_x, small_pan_y, cx, cy);
  return true;
}

void probeSmallView(int type, int x, int y) {
  small_probe_type = type;
  small_probe_x = x, small_probe_y = y;
}

void leaveSmallView(int type) {
  if (small_probe_type == type) small_probe_type = 0;
}

void applySmallViewProjection(int type) {
  const ViewWindow w = smallViewWindow(smallViewZoom(type));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(w.x_min, w.x_max, w.y_min, w.y_max, 1, -1);
  glMatrixMode(GL_MODELVIEW);
}

void applyWholeWindowProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, -1);
  glMatrixMode(GL_MODELVIEW);
}

float smallViewPlanePerPixel(int type) {
  return 2.0f * halfSide(smallViewZoom(type).steps) / float(std::max(1, glutGet(GLUT_WINDOW_WIDTH)));
}

bool smallViewReadout(int type, const float* image, CellGrid grid, ReadoutTexts* texts, float* px,
                      float* py) {
  if (main_value != 1 || small_probe_type != type) return false;
  smallViewPoint(type, small_probe_x, small_probe_y, px, py);
  const bool outside = !onImageSquare(*px) || !onImageSquare(*py) || !onGrid(*px, *py, grid);
  float rgb[3] = {0, 0, 0};
  int cell = 0;
  if (!outside) {
    cell = gridColumn(*px, grid) * grid.h + gridRow(*py, grid);
    for (int c = 0; c < 3; ++c) rgb[c] = image[3 * std::size_t(cell) + c];
  }
  // The texts of the main view's "Input" (4) and "Output" (5) read-out: the cell and its values.
  *texts = readoutTexts(type == kInputViewType ? 4 : 5, 0, 0, cell, rgb, outside);
  return true;
}

void drawSmallViewReadout(int type, const float* image, CellGrid grid) {
  ReadoutTexts texts;
  float px, py;
  if (!smallViewReadout(type, image, grid, &texts, &px, &py)) return;
  // Lines as high at every size and zoom of the view.
  const float pixel = smallViewPlanePerPixel(type);
  drawReadoutTexts(texts, px, py, smallViewWindow(smallViewZoom(type)), kSmallReadoutHalfWidthPixels * pixel,
                   pixel, true);
}
