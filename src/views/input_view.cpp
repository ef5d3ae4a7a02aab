#include "views/input_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/window_frame.h"
#include "state/indices.h"
#include "state/pattern_history.h"
#include "state/state.h"
#include "transport/dual.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "views/main_view.h"
#include "views/small_view_zoom.h"
#include "views/solve_mode.h"
#include "views/view_draw.h"

namespace {

// The outline of cells lo .. hi of one axis: columns run from the left, rows from the top.
float columnEdge(int x, CellGrid grid) {
  return float(double(float(x)) * 1.9 / grid.side() - kImageHalfSide + gridInsetX(grid));
}
float rowEdge(int y, CellGrid grid) {
  return float(double(float(y)) * -1.9 / grid.side() + kImageHalfSide - gridInsetY(grid));
}

CellRegion withEdges(int x_min, int x_max, int y_min, int y_max, CellGrid grid) {
  CellRegion r;
  r.x_min = x_min, r.x_max = x_max, r.y_min = y_min, r.y_max = y_max;
  r.edge_x_min = columnEdge(r.x_min, grid);
  r.edge_x_max = columnEdge(r.x_max + 1, grid);
  r.edge_y_max = rowEdge(r.y_min, grid);  // the top edge belongs to the smallest row
  r.edge_y_min = rowEdge(r.y_max + 1, grid);
  return r;
}

// Where a region is kept: the input region or the output region, each with its outline.
struct RegionStore {
  int &x_min, &x_max, &y_min, &y_max;
  float &edge_x_min, &edge_x_max, &edge_y_min, &edge_y_max;
};
RegionStore inputRegion() {
  return {input_x_min,        input_x_max,        input_y_min,        input_y_max,
          light_select_x_min, light_select_x_max, light_select_y_min, light_select_y_max};
}
RegionStore outputRegion() {
  return {output_x_min,        output_x_max,        output_y_min,        output_y_max,
          output_select_x_min, output_select_x_max, output_select_y_min, output_select_y_max};
}

void storeRegion(const RegionStore& store, const CellRegion& r) {
  store.x_min = r.x_min, store.x_max = r.x_max, store.y_min = r.y_min, store.y_max = r.y_max;
  store.edge_x_min = r.edge_x_min, store.edge_x_max = r.edge_x_max;
  store.edge_y_min = r.edge_y_min, store.edge_y_max = r.edge_y_max;
}

// The whole grid, outlined along its edges: the image square's for a square grid.
CellRegion wholeGrid(CellGrid grid) {
  const float half = float(kImageHalfSide);
  if (grid.w == grid.h) return {0, grid.w - 1, 0, grid.h - 1, -half, half, -half, half};
  return withEdges(0, grid.w - 1, 0, grid.h - 1, grid);
}

void wholeInputRegion() { storeRegion(inputRegion(), wholeGrid(inputGrid())); }

// The canvas as a press in its view found it: the release keeps it as an undo step when the press, the
// stroke or a restore changed it.
std::vector<float> canvas_before_press;
bool press_open = false;

// The cell the stroke's last paint step was centred on, where the next step's segment starts; none at a
// press, or after a step off the grid.
bool stroke_has_cell = false;
int stroke_x = 0, stroke_y = 0;

// Live relights of the stroke in progress: the first always runs, so every stroke shows in the output
// before its release even on a machine too slow to follow it further.
int live_relights = 0;
// Frames of the stroke that skipped a relight since the last one, and how many a slow machine skips.
int slow_frames = 0;
constexpr int kSlowFramesPerRelight = 30;

// The canvas as the picture it lights was last brought up to date during the stroke: at the press, the
// canvas the picture shows; every live step adds only what changed since, and moves this on.
std::vector<float> canvas_relit;
// The light that lights the picture: the masked copy of a masked canvas, else the canvas itself.
const float* litLight(const Canvas& canvas) { return canvas.masked ? canvas.masked : canvas.image; }
std::vector<int> changed_pixels;
std::vector<float> changed_deltas;

void openPatternChange(const Canvas& canvas) {
  canvas_before_press.assign(canvas.image, canvas.image + 3 * canvas.grid.pixels());
  const float* lit = litLight(canvas);
  canvas_relit.assign(lit, lit + 3 * canvas.grid.pixels());
  press_open = true;
  live_relights = 0;
  slow_frames = 0;
}

void closePatternChange(const Canvas& canvas) {
  if (!press_open) return;
  press_open = false;
  if (std::memcmp(canvas_before_press.data(), canvas.image, sizeof(float) * canvas_before_press.size()) != 0)
    canvas.history->record(canvas_before_press.data());
}

// The fastest relight so far: what this machine can do, unlike a single relight that another program
// happened to slow down. Live relighting follows strokes only while it stays under the budget.
double fastest_relight_seconds = std::numeric_limits<double>::infinity();

void timedRelight(const Canvas& canvas) {
  const auto start = std::chrono::steady_clock::now();
  canvas.relight();
  fastest_relight_seconds =
      std::min(fastest_relight_seconds,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  relight_pending = 0;
}

// Adds to the picture the change of every canvas pixel since `relit` (the light the picture shows), reading
// only the rows (or, for the camera light, the columns) of T of those pixels: a change costs what it
// changed, not the whole matrix. relit moves on to the light now. With a limit, a change of more matrix
// floats than that adds nothing (and leaves relit): a whole relight is as quick then.
void addChanges(const Canvas& canvas, std::vector<float>* relit, long limit_floats = -1) {
  const int pixels = canvas.grid.pixels();
  changed_pixels.clear();
  changed_deltas.clear();
  for (int p = 0; p < pixels; ++p) {
    const float* before = &(*relit)[3 * std::size_t(p)];
    const float* now = litLight(canvas) + 3 * p;
    if (std::memcmp(before, now, 3 * sizeof(float)) == 0) continue;
    changed_pixels.push_back(p);
    for (int c = 0; c < 3; ++c) changed_deltas.push_back(now[c] - before[c]);
  }
  const int count = int(changed_pixels.size());
  const bool camera = canvas.image == camera_light;
  const long floats_per_pixel = long(camera ? N_in : N_out) * T_channels;
  if (limit_floats >= 0 && count * floats_per_pixel > limit_floats) return;
  if (camera)
    addCameraChanges(changed_pixels.data(), changed_deltas.data(), count, dual_image);
  else
    addInputChanges(changed_pixels.data(), changed_deltas.data(), count, output);
  relit->assign(litLight(canvas), litLight(canvas) + 3 * pixels);
}

// The live step of a stroke: the change since the picture was last brought up to date in it. False when
// the press kept no canvas to compare with.
bool relightChanges(const Canvas& canvas) {
  if (!press_open || long(canvas_relit.size()) != 3L * canvas.grid.pixels()) return false;
  addChanges(canvas, &canvas_relit);
  relight_pending = 0;
  return true;
}
}  // namespace

void relightWhole(const Canvas& canvas, const std::vector<float>* lit_before) {
  if (!canvas.picture || !wholeRelightOffThread()) {
    timedRelight(canvas);
    return;
  }
  // The input canvas is the one masked: its masked copy is the input, made from the pattern by the mask.
  if (canvas.masked) applyInputMask();
  relight_pending = 0;
  // Until the exact picture comes, one that changed little shows the change at once, to float rounding.
  if (lit_before && long(lit_before->size()) == 3L * canvas.grid.pixels()) {
    std::vector<float> relit = *lit_before;
    addChanges(canvas, &relit, kWholeRelightAtOnceFloats);
  }
  startWholeRelight(*canvas.picture, litLight(canvas));
}

bool takeFinishedRelights() {
  bool changed = false;
  WholeRelight done;
  for (const WholePicture picture : {WholePicture::kOutput, WholePicture::kDual}) {
    if (!takeWholeRelight(picture, &done)) continue;
    const bool dual = picture == WholePicture::kDual;
    if (long(done.image.size()) != (dual ? imageFloatsIn() : imageFloatsOut())) continue;
    std::copy(done.image.begin(), done.image.end(), dual ? dual_image : output);
    changed = true;
    // A stroke drawn on this picture's canvas meanwhile: the picture is now the relight of the light the
    // image was summed from, and the next live step adds what the stroke changed since.
    const Canvas canvas = currentCanvas();
    if (press_open && canvas.picture == picture && canvas_relit.size() == done.light.size()) {
      canvas_relit = std::move(done.light);
      if (!std::equal(canvas_relit.begin(), canvas_relit.end(), litLight(canvas))) relight_pending = 1;
    }
  }
  return changed;
}

void settleRelights() {
  waitForWholeRelights();
  takeFinishedRelights();
  // Mid-stroke the picture holds the live steps (to float rounding, and up to the last frame): it becomes
  // the exact relight of the canvas as it is, and the stroke goes on from there.
  const Canvas canvas = currentCanvas();
  if (!press_open || paint_light != 1 || !canvas.picture) return;
  canvas.relight();
  canvas_relit.assign(litLight(canvas), litLight(canvas) + 3 * canvas.grid.pixels());
  relight_pending = 0;
}

bool relightWhilePainting(double budget_seconds) {
  if (relight_pending == 0) return false;
  const Canvas canvas = currentCanvas();
  if (mouse_down != 1 || paint_light != 1 || window_selected != canvas.view_type) return false;
  // A stroke's first change relights the whole picture when that is quick, so a picture out of step with
  // the canvas at the press is mended at once; every other step adds what it changed.
  const bool whole = live_relights == 0 && fastest_relight_seconds <= budget_seconds;
  if (!whole && relightChanges(canvas)) {
    ++live_relights;
    return true;
  }
  // Too slow here: the output still follows now and then, which also measures again.
  if (live_relights > 0 && fastest_relight_seconds > budget_seconds && ++slow_frames < kSlowFramesPerRelight)
    return false;
  slow_frames = 0;
  timedRelight(canvas);
  if (press_open) canvas_relit.assign(litLight(canvas), litLight(canvas) + 3 * canvas.grid.pixels());
  ++live_relights;
  return true;
}

namespace {
// Undo or redo: the picture relit whole, shown at once where the step changed few pixels.
bool stepPatternHistory(bool (PatternHistory::*step)(float*)) {
  const Canvas canvas = currentCanvas();
  if (mouse_down == 1) return false;
  const float* lit = litLight(canvas);
  const std::vector<float> lit_before(lit, lit + 3 * canvas.grid.pixels());
  if (!(canvas.history->*step)(canvas.image)) return false;
  relightWhole(canvas, &lit_before);
  return true;
}
}  // namespace

bool undoPatternChange() { return stepPatternHistory(&PatternHistory::undo); }
bool redoPatternChange() { return stepPatternHistory(&PatternHistory::redo); }

Canvas currentCanvas() {
  if (solve_mode == 1)
    return {solve_target.data(), nullptr,       nullptr,       outputGrid(), kOutputViewType,
            &target_history,     targetChanged, restoreTarget, std::nullopt};
  if (dual_mode == 1)
    return {camera_light,          nullptr, nullptr,           outputGrid(),       kOutputViewType,
            &camera_light_history, getDual, init_camera_light, WholePicture::kDual};
  return {input_pattern,      input,      input_mask,           inputGrid(), kInputViewType, &pattern_history,
          relightFromPattern, init_input, WholePicture::kOutput};
}

bool toggleDualMode() {
  // Mid-stroke the press's canvas would change under it: the key waits for the release, as undo does.
  if (mouse_down == 1 || solve_mode == 1) return false;
  dual_mode = dual_mode == 1 ? 0 : 1;
  // Both sides keep their own light and picture; only the dual image is summed anew, from the camera
  // light as it was left.
  if (dual_mode == 1) relightWhole(currentCanvas());
  relight_pending = 0;
  return true;
}

void pressCanvas(int button, int x, int y) {
  const Canvas canvas = currentCanvas();
  openPatternChange(canvas);
  stroke_has_cell = false;  // a new stroke: its first step is the brush alone
  if (paint_light == 1) draw_light(x, y);
  // The right button starts the canvas afresh, over whatever the paint step just did, and relights at once
  // whatever the tool, so the picture never shows an older light than the canvas holds.
  if (isRightButton(button)) {
    canvas.restore();
    relightWhole(canvas);
  }
}

void releaseCanvas() {
  const Canvas canvas = currentCanvas();
  // What the stroke painted since the last frame shows at once, while the exact relight runs off the GL
  // thread.
  if (paint_light == 1 && relight_pending == 1 && canvas.picture && wholeRelightOffThread())
    relightChanges(canvas);
  closePatternChange(canvas);
  if (paint_light == 1) relightWhole(canvas);  // at the end of every stroke, whatever followed it live
}

void wholeOutputRegion() { storeRegion(outputRegion(), wholeGrid(outputGrid())); }

int gridColumn(float u, CellGrid grid) {
  const float inset = float(gridInsetX(grid));  // 0 for a square grid
  return clampIndex(int(cellFraction(u - inset, grid.side())), grid.w);
}

int gridRow(float u, CellGrid grid) {
  const float inset = float(gridInsetY(grid));
  return clampIndex(int(double(grid.h - 1) - double(cellFraction(u - inset, grid.side()))), grid.h);
}

bool onGrid(float u, float v, CellGrid grid) {
  const double half = kImageHalfSide, dx = gridInsetX(grid), dy = gridInsetY(grid);
  return !(double(u) < -half + dx || double(u) > half - dx || double(v) < -half + dy ||
           double(v) > half - dy);
}

CellRegion selectCells(float xa, float ya, float xb, float yb, CellGrid grid) {
  const int x0 = gridColumn(xa, grid), y0 = gridRow(ya, grid);
  const int x1 = gridColumn(xb, grid), y1 = gridRow(yb, grid);
  return withEdges(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1), grid);
}

CellRegion clipCells(const CellRegion& region, CellGrid grid) {
  return withEdges(clampIndex(region.x_min, grid.w), clampIndex(region.x_max, grid.w),
                   clampIndex(region.y_min, grid.h), clampIndex(region.y_max, grid.h), grid);
}

int brushCellCount(int x0, int y0, float radius, int square) {
  int count = 0;
  forEachBrushCell(x0, y0, radius, square, [&](int, int) { ++count; });
  return count;
}

namespace {
// The common part of both selection members: the region in the grid of the view the pointer is in, or
// false when nothing is to be selected.
bool selectionFromPointer(int button, CellGrid grid, CellRegion* region) {
  if (paint_light != 0 || isRightButton(button)) return false;
  if (!onImageSquare(x_down) || !onImageSquare(x_up) || !onImageSquare(y_down) || !onImageSquare(y_up))
    return false;
  *region = selectCells(x_down, y_down, x_up, y_up, grid);
  return true;
}
}  // namespace

void make_selection(int button) {
  CellRegion r;
  if (selectionFromPointer(button, inputGrid(), &r)) storeRegion(inputRegion(), r);
}

void make_selection1(int button) {
  // Bound, the pointer is in the input view: the output region takes the same cells, clipped to its grid.
  CellRegion r;
  if (lock_select == 1) {
    if (selectionFromPointer(button, inputGrid(), &r))
      storeRegion(outputRegion(), clipCells(r, outputGrid()));
  } else if (selectionFromPointer(button, outputGrid(), &r)) {
    storeRegion(outputRegion(), r);
  }
}

namespace {
// The brush colour into one cell of the canvas.
void paintCell(const Canvas& canvas, int cell_x, int cell_y) {
  const int p = cell_x * canvas.grid.h + cell_y;
  for (int ch = 0; ch < 3; ++ch) {
    canvas.image[3 * p + ch] = current_light_color[ch];
    // The same product the relight's mask step makes, so the view shows the stroke before it relights.
    if (canvas.masked) canvas.masked[3 * p + ch] = current_light_color[ch] * canvas.mask[p];
  }
}

}  // namespace

void paintBrush(const Canvas& canvas, float cx, float cy) {
  const int x0 = gridColumn(cx, canvas.grid), y0 = gridRow(cy, canvas.grid);
  forEachBrushCell(
      x0, y0, light_radius, square_brush, [&](int x, int y) { paintCell(canvas, x, y); }, canvas.grid);
}

void paintSegment(const Canvas& canvas, int x0, int y0, int x1, int y1) {
  forEachStrokeCell(
      x0, y0, x1, y1, light_radius, square_brush, [&](int x, int y) { paintCell(canvas, x, y); },
      canvas.grid);
}

void draw_light(int x, int y) {
  if (paint_light == 0) return;
  const Canvas canvas = currentCanvas();
  float cx = 0, cy = 0;
  smallViewPoint(canvas.view_type, x, y, &cx, &cy);
  if (mouse_down != 1 || window_selected != canvas.view_type) return;
  // A pointer off the image square paints nothing, not even the part of the brush on the grid, and the
  // stroke's next step on the grid starts afresh there.
  if (!onImageSquare(cx) || !onImageSquare(cy) || !onGrid(cx, cy, canvas.grid)) {
    stroke_has_cell = false;
    return;
  }
  const int cell_x = gridColumn(cx, canvas.grid), cell_y = gridRow(cy, canvas.grid);
  if (stroke_has_cell)
    paintSegment(canvas, stroke_x, stroke_y, cell_x, cell_y);
  else
    paintBrush(canvas, cx, cy);
  stroke_has_cell = true;
  stroke_x = cell_x, stroke_y = cell_y;
  relight_pending = 1;
}

void renderScene2() {
  beginWindowFrame(subWindow2);
  applySmallViewProjection(kInputViewType);
  const float exposure = drawImageCells(shownInputImage(), inputGrid(), input_zoom.steps);
  // The scale's label sits in the window's corner at any zoom.
  applyWholeWindowProjection();
  drawExposureLabel(exposure);
  applySmallViewProjection(kInputViewType);
  drawGridSurround(inputGrid(), smallViewPlanePerPixel(kInputViewType));
  setSelectionOutlineColour();
  drawOutline(light_select_x_min, light_select_x_max, light_select_y_min, light_select_y_max, -0.99f);
  if (mode == 4) {
    glColor3f(1, 1, 0);
    drawOutline(main_x_min, main_x_max, main_y_min, main_y_max, -1.0f);
  }
  if (mode == 2) drawPixelMarker(col_count, inputGrid());  // the projector pixel of the shown column
  drawSmallViewReadout(kInputViewType, shownInputImage(), inputGrid());
  endWindowFrame();
}

void processMouse2(int button, int state, int x, int y) {
  if (smallViewZoomMouse(kInputViewType, button, state, x, y)) return;
  float cx = 0, cy = 0;
  smallViewPoint(kInputViewType, x, y, &cx, &cy);

  if (isPress(state)) {
    recordPress(kInputViewType, x, y, cx, cy);
    mouse_down = 1;
    right_click = 0;
    // In dual mode this view only shows the dual image, in solve mode the pattern found: the projector
    // pattern waits unchanged.
    if (dual_mode == 0 && solve_mode == 0) pressCanvas(button, x, y);
    if (!isRightButton(button)) return;
    right_click = 1;
    if (paint_light != 0) return;
    if (lock_select == 1) wholeOutputRegion();
    wholeInputRegion();
    return;
  }

  x_up = cx, y_up = cy;
  mouse_down = 0;
  if (window_selected != kInputViewType) return;
  if (dual_mode == 0 && solve_mode == 0) releaseCanvas();
  make_selection(button);
  if (lock_select == 1) make_selection1(button);
}

void processMouseActiveMotion2(int x, int y) {
  probeSmallView(kInputViewType, x, y);
  if (smallViewZoomDrag(kInputViewType, x, y)) return;
  if (paint_light == 1) {
    draw_light(x, y);  // paints nothing in dual mode, where the canvas is the output view's
    return;
  }
  float cx = 0, cy = 0;
  smallViewPoint(kInputViewType, x, y, &cx, &cy);
  x_up = cx, y_up = cy;
  make_selection(right_click);
  if (lock_select == 1) make_selection1(right_click);
}
