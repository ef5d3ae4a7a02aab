#include "views/view_draw.h"

#include <cmath>

#include "render/gl_api.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/save_files.h"
#include "views/solve_mode.h"

CellGrid inputGrid() { return {W_in, H_in}; }
CellGrid outputGrid() { return {W_out, H_out}; }

float cellSize(CellGrid grid) { return 1.9f / float(grid.side()); }

double gridInsetX(CellGrid grid) { return double(grid.side() - grid.w) * 0.95 / grid.side(); }
double gridInsetY(CellGrid grid) { return double(grid.side() - grid.h) * 0.95 / grid.side(); }

void cellQuad(int x, int y, float c, float corners[4][2], CellGrid grid) {
  const float half = float(kImageHalfSide);
  // Zero for a square grid, so its corners are the plain products.
  const float dx = float(gridInsetX(grid)), dy = float(gridInsetY(grid));
  const float left = float(x) * c - half + dx, right = float(x + 1) * c - half + dx;
  const float bottom = half - float(y + 1) * c - dy, top = half - float(y) * c - dy;
  corners[0][0] = left;
  corners[0][1] = bottom;
  corners[1][0] = right;
  corners[1][1] = bottom;
  corners[2][0] = right;
  corners[2][1] = top;
  corners[3][0] = left;
  corners[3][1] = top;
}

void drawImageCells(const float* image, CellGrid grid) {
  const float c = cellSize(grid);
  for (int x = 0; x < grid.w; ++x)
    for (int y = 0; y < grid.h; ++y) {
      const int p = x * grid.h + y;
      glColor3f(displayChannel(red_show, image[3 * p], gamma_val),
                displayChannel(green_show, image[3 * p + 1], gamma_val),
                displayChannel(blue_show, image[3 * p + 2], gamma_val));
      float corners[4][2];
      cellQuad(x, y, c, corners, grid);
      glBegin(GL_QUADS);
      for (const auto& p : corners) glVertex3f(p[0], p[1], 0);
      glEnd();
    }
}

void drawPixelMarker(int k, CellGrid grid) {
  k = clampIndex(k, grid.pixels());
  float corners[4][2];
  cellQuad(k / grid.h, k % grid.h, cellSize(grid), corners, grid);
  glColor3f(kPixelMarkerColour[0], kPixelMarkerColour[1], kPixelMarkerColour[2]);
  drawOutline(corners[0][0], corners[2][0], corners[0][1], corners[2][1], -1.0f);
}

const float* shownInputImage() {
  if (solve_mode == 1) return solveInputShown();
  return dual_mode == 1 ? dual_image : input;
}
const float* shownOutputImage() {
  if (solve_mode == 1) return solve_target.data();
  return dual_mode == 1 ? camera_light : output;
}
const float* shownResultImage() { return solve_mode == 1 ? solveOutputShown() : shownOutputImage(); }

void setSelectionOutlineColour() {
  if (dual_mode == 1)
    glColor3f(1, 0, 1);
  else
    glColor3f(1, 0, 0);
}
