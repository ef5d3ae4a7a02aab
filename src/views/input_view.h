// The input view: the input light pattern, painted with the brush or used to select the input region.
//
// With "Paint Input" a press and every drag event paint the brush around the pointer cell and the release
// relights the scene; with "Select Region" a drag selects the input region (and, with "Bind Selection",
// the output region too). The right button restores the start-up input and, when selecting, the regions.
// make_selection and make_selection1 are the two members of the region selection; the output view uses the
// second.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "state/pattern_history.h"
#include "state/state.h"
#include "transport/relight_worker.h"
#include "views/view_draw.h"

void renderScene2();
void processMouse2(int button, int state, int x, int y);
void processMouseActiveMotion2(int x, int y);

// One paint step at window pixel (x, y) of the view that holds the canvas.
void draw_light(int x, int y);
// Region selection from the press point (x_down, y_down) to the current point (x_up, y_up): the input
// region and its outline, and the output region and its outline. Nothing in paint mode, for the right
// button, or when either point is off the image square.
void make_selection(int button);
void make_selection1(int button);

// --- Live relighting and undo ---------------------------------------------------------------------------

// Brings the picture up to date once when a stroke still in progress has changed the canvas since: it adds
// the changed pixels' rows of T (dual mode: their columns) times their change, so a step costs what the
// brush changed at any size; the release relights the whole picture exactly. Without a press to compare
// with, a whole relight, as long as it takes well under a frame: the first always, later ones while the
// fastest so far took at most `budget_seconds`, else one frame in 30. The frame calls it once; true when
// the picture changed.
// The longest relight that still follows a stroke live: the rest of a 60 Hz frame is left for drawing.
constexpr double kLiveRelightSeconds = 0.010;
bool relightWhilePainting(double budget_seconds = kLiveRelightSeconds);
// Undo and redo of the last stroke or right-button restore of the input pattern; the output is relit
// after each. False (and nothing changes) when there is no step, or while a button is held in a view.
bool undoPatternChange();
bool redoPatternChange();

// --- Whole relights off the GL thread --------------------------------------------------------------------
//
// A whole relight (a stroke's release, undo and redo, the right button's restore, entering dual mode,
// leaving solve mode) of a matrix too large for a frame runs on the worker of transport/relight_worker while
// the frames go on; the picture keeps what it showed (a stroke's live steps) until the exact image is taken.

// Takes the worker's finished images into the output and the dual image; a stroke drawn meanwhile goes on
// from the light that image was summed from. The frame calls it before drawing; true when a picture changed.
bool takeFinishedRelights();
// Everything that reads the pictures as results (a save, solve mode's target) calls this first: waits for
// the pending whole relights and takes them, and mid-stroke relights the stroke's picture exactly at once,
// so the output is the exact relight of the input it is saved beside.
void settleRelights();

// --- The canvas: what the brush paints ------------------------------------------------------------------
//
// Normally the input view's projector pattern, lighting the output through the mask and getLout: the
// brush paints the pattern before the mask (what undo keeps and a save's -pattern.npy holds) and its
// masked copy, the input. In dual mode the output view's camera light, unmasked, lighting the dual image
// through getDual, with undo steps of its own; in solve mode the output view's target, whose change starts
// the solver when live solve is on. Each keeps what it holds while another is the canvas.
struct Canvas {
  float* image;             // the painted pattern, RGB floats by pixel index
  float* masked;            // image times the mask, the light that relights; null when image lights as it is
  const float* mask;        // the mask of masked, or null
  CellGrid grid;            // the grid it covers
  int view_type;            // the window whose pointer paints it
  PatternHistory* history;  // its undo and redo steps
  void (*relight)();        // recomputes masked from image, and the picture it lights, at once
  void (*restore)();        // the right button's fresh start
  // The picture its whole relight makes on the worker when the matrix is large; none for solve mode's
  // target, whose change only starts the solver.
  std::optional<WholePicture> picture;
};
Canvas currentCanvas();
// The canvas's whole picture relit exactly: at once when the matrix is small enough for a frame (or the
// canvas has no worker picture), else queued on the worker. `lit_before`, the light the picture showed,
// lets a change of few pixels show at once meanwhile.
void relightWhole(const Canvas& canvas, const std::vector<float>* lit_before = nullptr);
// The key 'd': switches dual mode, and on entering sums the dual image from the camera light. False (and
// nothing changes) while a button is held in a view.
bool toggleDualMode();
// The canvas part of a press and of a release in the view that holds the canvas: the undo step opened and
// closed, the brush at the press, the right button's fresh start (the mask, or white camera light), and
// in paint mode the relight at the release.
void pressCanvas(int button, int x, int y);
void releaseCanvas();
// Paints the brush around the cell under the point (cx, cy) of the canvas's view plane.
void paintBrush(const Canvas& canvas, float cx, float cy);
// Paints the brush along the segment of cells from (x0, y0) to (x1, y1): every cell it covers on the way,
// so a stroke leaves no gap between two motion events however far apart they are.
void paintSegment(const Canvas& canvas, int x0, int y0, int x1, int y1);

// --- Pure helpers -----------------------------------------------------------------------------------------

// The grid cell under a small view's normalised point u: column from the left, row from the top, clamped
// to 0 .. W − 1 and 0 .. H − 1 outside the grid (the image square's edge, or beside a grid that is not
// square).
int gridColumn(float u, CellGrid grid = inputGrid());
int gridRow(float u, CellGrid grid = inputGrid());
// True when the normalised point (u, v) lies on the grid's cells, edges included.
bool onGrid(float u, float v, CellGrid grid);

// A selected region of cells and its outline along the cells' outer edges, in normalised coordinates.
struct CellRegion {
  int x_min, x_max, y_min, y_max;
  float edge_x_min, edge_x_max, edge_y_min, edge_y_max;
};
// The region spanned by the cells under the points (xa, ya) and (xb, yb), both corner cells included.
CellRegion selectCells(float xa, float ya, float xb, float yb, CellGrid grid = inputGrid());
// The region of the same cells in another grid, clipped to it (each bound kept inside), with its outline
// in that grid.
CellRegion clipCells(const CellRegion& region, CellGrid grid);

// Calls visit(x, y) for every grid cell the brush covers with its centre on cell (x0, y0), in the order the
// brush paints: offsets i from −⌊R⌋ to ⌊R⌋, inside them k likewise; cells off the grid (the input grid
// unless another is named) are skipped.
template <typename Visit>
void forEachBrushCell(int x0, int y0, float radius, int square, Visit visit, CellGrid grid = inputGrid());
// Number of cells the brush covers around (x0, y0).
int brushCellCount(int x0, int y0, float radius, int square);

// Calls visit(x, y) for every cell of the line from (x0, y0) to (x1, y1), both ends included, in order:
// Bresenham's line, one step along the longer axis each (a diagonal step where both move).
template <typename Visit>
void forEachLineCell(int x0, int y0, int x1, int y1, Visit visit);
// Calls visit(x, y) once for every grid cell the brush covers with its centre on any cell of that line
// (the swept brush), in the order the line's brushes first reach them.
template <typename Visit>
void forEachStrokeCell(int x0, int y0, int x1, int y1, float radius, int square, Visit visit, CellGrid grid);

// The output region and its outline back to the whole grid and the image square.
void wholeOutputRegion();

template <typename Visit>
void forEachBrushCell(int x0, int y0, float radius, int square, Visit visit, CellGrid grid) {
  const float r = radius;
  for (int i = int(-r); float(i) <= r; ++i)
    for (int k = int(-r); float(k) <= r; ++k) {
      const int x = x0 + i, y = y0 + k;
      if (x < 0 || x >= grid.w || y < 0 || y >= grid.h) continue;
      if ((r * r) * roundness >= float(i * i + k * k) || square == 1) visit(x, y);
    }
}

template <typename Visit>
void forEachLineCell(int x0, int y0, int x1, int y1, Visit visit) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    visit(x0, y0);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

template <typename Visit>
void forEachStrokeCell(int x0, int y0, int x1, int y1, float radius, int square, Visit visit, CellGrid grid) {
  // One mark a cell of the grid part the stroke can reach, so a cell under many brushes is visited once.
  const int reach = int(radius) + 1;
  const int left = std::max(0, std::min(x0, x1) - reach),
            right = std::min(grid.w - 1, std::max(x0, x1) + reach);
  const int top = std::max(0, std::min(y0, y1) - reach),
            bottom = std::min(grid.h - 1, std::max(y0, y1) + reach);
  if (left > right || top > bottom) return;
  const int across = right - left + 1;
  std::vector<unsigned char> marked(std::size_t(across) * std::size_t(bottom - top + 1), 0);
  forEachLineCell(x0, y0, x1, y1, [&](int cx, int cy) {
    forEachBrushCell(
        cx, cy, radius, square,
        [&](int x, int y) {
          unsigned char& mark = marked[std::size_t(y - top) * across + std::size_t(x - left)];
          if (mark) return;
          mark = 1;
          visit(x, y);
        },
        grid);
  });
}
