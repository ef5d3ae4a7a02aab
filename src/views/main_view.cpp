#include "views/main_view.h"

#include <algorithm>
#include <cmath>

#include "pointer/pointer.h"
#include "render/tile_levels.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/display_map.h"
#include "transport/extract.h"
#include "views/input_view.h"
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

// The live pan to the pointer at normalised (cx, cy): the window of the press moved by the pointer's
// motion since, shown at once and held as the target, so the view follows the pointer without easing.
void panLive(float cx, float cy) {
  const ViewWindow to =
      panWindow({pan_from_x_min, pan_from_x_max, pan_from_y_min, pan_from_y_max}, x_down - cx, y_down - cy);
  main_x_min = target_main_x_min = to.x_min;
  main_x_max = target_main_x_max = to.x_max;
  main_y_min = target_main_y_min = to.y_min;
  main_y_max = target_main_y_max = to.y_max;
}
}  // namespace

ViewWindow panWindow(const ViewWindow& from, float dx, float dy) {
  // The plane moves with the pointer: both axes by the half width of the x axis, the window being square.
  const float w = (from.x_max - from.x_min) * 0.5f;
  const float d = dx * w, e = dy * w;
  return {from.x_min + d, from.x_max + d, e + from.y_min, e + from.y_max};
}

void resetMainView() {
  click_main_x_min = -1, click_main_x_max = 1, click_main_y_min = -1, click_main_y_max = 1;
  target_main_x_max = 1, target_main_x_min = -1, target_main_y_max = 1, target_main_y_min = -1;
  animation = 250;
}

namespace {
// The displayed position of grid pixel `pixel` on one axis of n positions, or -1 when none shows it.
long displayedPosition(const ExtractedRegion& region, int grid_h, long n, long pixel) {
  for (long p = 0; p < n; ++p)
    if (extractedPixel(region, grid_h, p) == pixel) return p;
  return -1;
}
}  // namespace

bool centreMainViewOn(long i, long o) {
  const long p = displayedPosition(extracted_inputs, H_in, N_in, i);
  const long q = displayedPosition(extracted_outputs, H_out, N_out, o);
  if (p < 0 || q < 0) return false;
  // The image square shows texture_max of the columns across and texture_max_rows of the rows down.
  const double x = -kImageHalfSide + (double(p) + 0.5) / (double(N_in) * texture_max) * 1.9;
  const double y = kImageHalfSide - (double(q) + 0.5) / (double(N_out) * texture_max_rows) * 1.9;
  const float half_w = (target_main_x_max - target_main_x_min) * 0.5f;
  const float half_h = (target_main_y_max - target_main_y_min) * 0.5f;
  target_main_x_min = float(x) - half_w, target_main_x_max = float(x) + half_w;
  target_main_y_min = float(y) - half_h, target_main_y_max = float(y) + half_h;
  return true;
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

namespace {
// The brightest of the shown channels of displayed entry (i, o), which the pooled picture keeps; in the
// signed display the magnitude of the shown channels' mean (the brightest colour), a value the display
// draws black (NaN, infinite) never chosen over another.
float shownPeak(long i, long o) {
  const int shows[3] = {red_show, green_show, blue_show};
  if (signed_display) {
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = outputT[matrixIndex(i, o, c)];
    const float mean = signedValue(v, shows);
    return std::isfinite(mean) ? std::fabs(mean) : -INFINITY;
  }
  float peak = -INFINITY;
  for (int c = 0; c < 3; ++c) {
    const float v = outputT[matrixIndex(i, o, c)];
    if (shows[c] && v > peak) peak = v;
  }
  return peak;
}
}  // namespace

Readout readoutAt(int mode, float px, float py, int level, int row_level) {
  Readout r;
  const float* values = nullptr;
  if (mode == 1) {
    long col = probeColumn(px), row = probeRow(py);
    if (level > 0 || row_level > 0) {
      // Input pixels across, output pixels down, each axis pooled by its own level.
      long c_lo, c_hi, r_lo, r_hi;
      pooledBlock(level, col, N_in, &c_lo, &c_hi);
      pooledBlock(row_level, row, N_out, &r_lo, &r_hi);
      float best = shownPeak(col, row);
      for (long c = c_lo; c < c_hi; ++c)
        for (long o = r_lo; o < r_hi; ++o) {
          const float peak = shownPeak(c, o);
          if (peak > best) best = peak, col = c, row = o;
        }
    }
    values = outputT + matrixIndex(col, row, 0);
    r.i = int(extractedPixel(extracted_inputs, H_in, col));
    r.o = int(extractedPixel(extracted_outputs, H_out, row));
  } else if (mode >= 2 && mode <= 5) {
    const CellGrid grid = modeGrid(mode);
    if (!onGrid(px, py, grid)) {
      r.outside = true;
      return r;
    }
    r.cell = probeCellX(px, grid) * grid.h + probeCellY(py, grid);
    // The counters index the matrix inside its columns and rows whatever they hold, as the cells do.
    const long col = clampIndex(col_count, N_in), row = clampIndex(row_count, N_out);
    if (mode == 2) values = T + matrixIndex(col, r.cell, 0), r.i = int(col), r.o = r.cell;
    if (mode == 3) values = T + matrixIndex(r.cell, row, 0), r.i = r.cell, r.o = int(row);
    if (mode == 4) values = shownInputImage() + 3 * r.cell;
    if (mode == 5) values = shownResultImage() + 3 * r.cell;
  }
  // A grey matrix entry is one value, read in every channel.
  const bool grey = T_channels == 1 && mode >= 1 && mode <= 3;
  if (values)
    for (int c = 0; c < 3; ++c) r.rgb[c] = values[grey ? 0 : c];
  return r;
}

void updateReadout() {
  const Readout r = readoutAt(mode, mouse_x_value, mouse_y_value, shownMatrixLevel(), shownMatrixRowLevel());
  readout_mode = mode;
  readout_outside = r.outside ? 1 : 0;
  readout_x = mouse_x_value, readout_y = mouse_y_value;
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
    if (!isShiftAlone(m)) {
      click_window = 1;
    } else if (!isRightButton(button)) {
      // The pan follows the pointer from the window the camera shows now; a zoom still easing is dropped.
      pan_drag = 1;
      pan_from_x_min = main_x_min, pan_from_x_max = main_x_max;
      pan_from_y_min = main_y_min, pan_from_y_max = main_y_max;
    }
    return;
  }

  const bool was_panning = pan_drag == 1;
  pan_drag = 0;
  click_window = 0;
  x_up = cx, y_up = cy;
  if (window_selected != kMainViewType) return;
  if (isRightButton(button)) {
    resetMainView();
    return;
  }
  if (was_panning) {
    if (isShiftAlone(m)) {
      float hx = 0, hy = 0;
      convertsubdomainHeld(x, y, kMainViewType, &hx, &hy);
      panLive(hx, hy);
      return;
    }
    // Released without Shift: a zoom to the rectangle between press and release, from where the pan began.
    main_x_min = target_main_x_min = pan_from_x_min, main_x_max = target_main_x_max = pan_from_x_max;
    main_y_min = target_main_y_min = pan_from_y_min, main_y_max = target_main_y_max = pan_from_y_max;
  }
  const bool still_x = withinClickTolerance(mouse_x_down, x), still_y = withinClickTolerance(mouse_y_down, y);
  if (isShiftAlone(m)) {
    // A pan moves along any axis: only a release within the tolerance on both stays put.
    if (still_x && still_y) return;
    const ViewWindow to =
        panWindow({main_x_min, main_x_max, main_y_min, main_y_max}, x_down - x_up, y_down - y_up);
    target_main_x_min = to.x_min, target_main_x_max = to.x_max;
    target_main_y_min = to.y_min, target_main_y_max = to.y_max;
    return;
  }
  // A zoom rectangle needs more than the tolerance on both axes.
  if (still_x || still_y) return;
  target_main_x_max = std::max(x_up, x_down);
  target_main_x_min = std::min(x_up, x_down);
  target_main_y_max = std::max(y_up, y_down);
  target_main_y_min = std::min(y_up, y_down);
  compound_main();
}

void processMouseActiveMotion(int x, int y) {
  if (pan_drag == 1) {
    // Beyond the view's edges too: the pan keeps following a pointer that leaves the window.
    float hx = 0, hy = 0;
    convertsubdomainHeld(x, y, kMainViewType, &hx, &hy);
    panLive(hx, hy);
    return;
  }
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
    readout_outside = 1;
    readout_x = px, readout_y = py;
    return;
  }
  valid = 1;
  readout_live = 1;
  mouse_x_value = px, mouse_y_value = py;
  updateReadout();
}
