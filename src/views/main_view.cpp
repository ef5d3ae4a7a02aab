#include "views/main_view.h"

#include <algorithm>
#include <cmath>

#include "pointer/pointer.h"
#include "state/indices.h"
#include "state/state.h"
#include "views/main_render.h"
#include "views/view_draw.h"

namespace {

// The last texel of an axis of n texels that the image square shows: the displayed block is n·shown
// texels long, and outputT holds n of them in any case.
int lastShownTexel(int n, float shown_fraction) {
  const float shown = float(n) * shown_fraction;
  const int last = shown >= float(n) ? n - 1 : int(std::ceil(shown)) - 1;
  return clampIndex(last, n);
}

int clampTexel(int index, int n, float shown_fraction) {
  return clampIndex(index, lastShownTexel(n, shown_fraction) + 1);
}
}  // namespace

void resetMainView() {
  click_main_x_min = -1, click_main_x_max = 1, click_main_y_min = -1, click_main_y_max = 1;
  target_main_x_max = 1, target_main_x_min = -1, target_main_y_max = 1, target_main_y_min = -1;
  animation = 250;
}

float planeMap(float u, float lo, float hi) {
  const float b = (lo + 1.0f) * 0.5f;
  const float s = (hi + 1.0f) * 0.5f - b;
  return ((u + 1.0f) * 0.5f * s + b) * 2.0f - 1.0f;
}

float easeTowards(float value, float target, int a) {
  const float weighted = float(a) * value + target;
  return float(double(weighted) / (double(a) + 1.0));
}

bool withinClickTolerance(int down, int now) {
  // Unsigned, so a difference of -4 .. 4 lands in 0 .. 8 and everything else wraps far above. The
  // arithmetic itself is unsigned too: pixel positions far apart must not overflow a signed int.
  return unsigned(down) - unsigned(now) + 4u <= 8u;
}

bool onImageSquare(float p) { return !(double(p) < -kImageHalfSide || double(p) > kImageHalfSide); }

int probeColumn(float px) {
  const float fraction = float((double(px) + kImageHalfSide) / 1.9);
  return clampTexel(int(floorf(fraction * float(N_in) * texture_max)), N_in, texture_max);
}

int probeRow(float py) {
  const float fraction = float((double(py) + kImageHalfSide) / -1.9 + 1.0);
  return clampTexel(int(floorf(fraction * float(N_out) * texture_max_rows)), N_out, texture_max_rows);
}

int probeCellX(float px, CellGrid grid) {
  const float inset = float(gridInsetX(grid));  // 0 for a square grid
  const float fraction = float((double(px - inset) + kImageHalfSide) / 1.9);
  return clampIndex(int(floorf(fraction * float(grid.side()))), grid.w);
}

int probeCellY(float py, CellGrid grid) {
  const float inset = float(gridInsetY(grid));
  const float fraction = float((double(py + inset) + kImageHalfSide) / -1.9 + 1.0);
  return clampIndex(int(floorf(fraction * float(grid.side()))), grid.h);
}

Readout readoutAt(int mode, float px, float py) {
  Readout r;
  const long n_out = N_out;
  const float* values = nullptr;
  if (mode == 1) {
    r.i = probeColumn(px), r.o = probeRow(py);
    values = outputT + 3 * (n_out * r.i + r.o);
  } else if (mode >= 2 && mode <= 5) {
    const CellGrid grid = modeGrid(mode);
    r.cell = probeCellX(px, grid) * grid.h + probeCellY(py, grid);
    // The counters index the matrix inside its columns and rows whatever they hold, as the cells do.
    const long col = clampIndex(col_count, N_in), row = clampIndex(row_count, N_out);
    if (mode == 2) values = T + 3 * (col * n_out + r.cell);
    if (mode == 3) values = T + 3 * (r.cell * n_out + row);
    if (mode == 4) values = shownInputImage() + 3 * r.cell;
    if (mode == 5) values = shownResultImage() + 3 * r.cell;
  }
  if (values) std::copy(values, values + 3, r.rgb);
  return r;
}

void updateReadout() {
  const Readout r = readoutAt(mode, mouse_x_value, mouse_y_value);
  readout_mode = mode;
  readout_i = r.i, readout_o = r.o, readout_cell = r.cell;
  R_value = r.rgb[0], G_value = r.rgb[1], B_value = r.rgb[2];
}

float fadeTowardsOne(float fade_value, int a) { return (float(a) * fade_value + 1.0f) / float(a + 1); }

void easeFade() { fade = fadeTowardsOne(fade, animation); }

void easeBounds() {
  const int a = animation;
  main_x_max = easeTowards(main_x_max, target_main_x_max, a);
  main_x_min = easeTowards(main_x_min, target_main_x_min, a);
  main_y_max = easeTowards(main_y_max, target_main_y_max, a);
  main_y_min = easeTowards(main_y_min, target_main_y_min, a);
  if (a > 100) animation = a - 1;
}

void updatecamera() {
  // The fade first: both take the weight as it was on entry.
  easeFade();
  easeBounds();
}

bool fadeSettled() {
  // Once the rectangle's colour 1 − fade is a quarter of an 8-bit level from black, the rest of the fade
  // changes no pixel: it stays black, and at z above 0.0989 it stays behind every image.
  return fadeTowardsOne(fade, animation) == fade || (1.0f - fade) * 255.0f < 0.25f;
}

bool boundsSettled() {
  // Once the weight is back at 100, a step that changes no bound changes nothing ever after: the easing
  // has reached its float fixed point, which may lie a rounding step short of the target.
  const int a = animation;
  return a <= 100 && easeTowards(main_x_max, target_main_x_max, a) == main_x_max &&
         easeTowards(main_x_min, target_main_x_min, a) == main_x_min &&
         easeTowards(main_y_max, target_main_y_max, a) == main_y_max &&
         easeTowards(main_y_min, target_main_y_min, a) == main_y_min;
}

bool cameraSettled() { return fadeSettled() && boundsSettled(); }

void compound_main() {
  float tX = (target_main_x_max + 1.0f) * 0.5f;
  float tx = (target_main_x_min + 1.0f) * 0.5f;
  float tY = (target_main_y_max + 1.0f) * 0.5f;
  float ty = (target_main_y_min + 1.0f) * 0.5f;
  const float w = tX - tx;
  const float h = tY - ty;
  if (w > h) {
    const float e = (w - h) * 0.5f;
    tY = tY + e;
    ty = ty - e;
  } else {
    const float e = (h - w) * 0.5f;
    tX = tX + e;
    tx = tx - e;
  }
  // Through the visible window of this moment, which may still be easing.
  const float bx = (main_x_min + 1.0f) * 0.5f;
  const float sx = (main_x_max + 1.0f) * 0.5f - bx;
  const float by = (main_y_min + 1.0f) * 0.5f;
  const float sy = (main_y_max + 1.0f) * 0.5f - by;
  target_main_x_max = (sx * tX + bx) * 2.0f - 1.0f;
  target_main_x_min = (sx * tx + bx) * 2.0f - 1.0f;
  target_main_y_max = (sy * tY + by) * 2.0f - 1.0f;
  target_main_y_min = (sy * ty + by) * 2.0f - 1.0f;
}

void compound_main_click() {
  click_main_x_max = planeMap(click_main_x_max, main_x_min, main_x_max);
  click_main_x_min = planeMap(click_main_x_min, main_x_min, main_x_max);
  click_main_y_max = planeMap(click_main_y_max, main_y_min, main_y_max);
  click_main_y_min = planeMap(click_main_y_min, main_y_min, main_y_max);
}

void compound_value_check(float x, float y, float* out_x, float* out_y) {
  *out_x = planeMap(x, main_x_min, main_x_max);
  *out_y = planeMap(y, main_y_min, main_y_max);
}

void generate_click_window(float x1, float y1, float x2, float y2) {
  click_main_x_min = std::min(x1, x2);
  click_main_x_max = std::max(x1, x2);
  click_main_y_min = std::min(y1, y2);
  click_main_y_max = std::max(y1, y2);
}

void processMouse(int button, int state, int x, int y) {
  const int m = queryModifiers();
  float cx = 0, cy = 0;
  convertsubdomain(x, y, kMainViewType, &cx, &cy);

  if (isPress(state)) {
    recordPress(kMainViewType, x, y, cx, cy);
    if (!isShiftAlone(m)) click_window = 1;
    return;
  }

  click_window = 0;
  x_up = cx, y_up = cy;
  if (window_selected != kMainViewType) return;
  if (isRightButton(button)) {
    resetMainView();
    return;
  }
  if (withinClickTolerance(mouse_x_down, x)) return;
  if (withinClickTolerance(mouse_y_down, y)) return;
  if (isShiftAlone(m)) {
    // The plane moves with the pointer, starting from where the camera is now.
    const float w = (main_x_max - main_x_min) * 0.5f;
    const float d = (x_down - x_up) * w;
    target_main_x_max = main_x_max + d;
    target_main_x_min = main_x_min + d;
    const float e = (y_down - y_up) * w;
    target_main_y_max = e + main_y_max;
    target_main_y_min = e + main_y_min;
  } else {
    target_main_x_max = std::max(x_up, x_down);
    target_main_x_min = std::min(x_up, x_down);
    target_main_y_max = std::max(y_up, y_down);
    target_main_y_min = std::min(y_up, y_down);
    compound_main();
  }
}

void processMouseActiveMotion(int x, int y) {
  float cx = 0, cy = 0;
  convertsubdomain(x, y, kMainViewType, &cx, &cy);
  if (click_window != 1) return;
  if (x_down > cx) {
    click_main_x_min = cx, click_main_x_max = x_down;
  } else {
    click_main_x_min = x_down, click_main_x_max = cx;
  }
  if (y_down > cy) {
    click_main_y_min = cy, click_main_y_max = y_down;
  } else {
    click_main_y_min = y_down, click_main_y_max = cy;
  }
  compound_main_click();
  fade = 0;
}

void processMousePassiveMotion(int x, int y) {
  float cx = 0, cy = 0;
  convertsubdomain(x, y, kMainViewType, &cx, &cy);
  if (main_value != 1) return;
  const float px = planeMap(cx, main_x_min, main_x_max);
  const float py = planeMap(cy, main_y_min, main_y_max);
  if (!onImageSquare(px) || !onImageSquare(py)) {
    valid = 0;
    R_value = G_value = B_value = 0;
    return;
  }
  valid = 1;
  readout_live = 1;
  mouse_x_value = px, mouse_y_value = py;
  updateReadout();
}
