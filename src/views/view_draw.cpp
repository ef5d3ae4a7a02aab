#include "views/view_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/exposure.h"
#include "render/gl_api.h"
#include "render/text.h"
#include "render/textures.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/display_map.h"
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

float shownExposure(const float* values, long count, float gain) {
  if (!exposure_auto) return exposureScale(0, exposure_steps, 1.0f);
  if (gain == 1.0f) return exposureScale(1, exposure_steps, autoExposureScale(values, count));
  std::vector<float> scaled(values, values + count);
  for (float& v : scaled) v *= gain;
  return exposureScale(1, exposure_steps, autoExposureScale(scaled.data(), count));
}

bool exposureShown() { return exposure_auto != 0 || exposure_steps != 0; }

void drawExposureLabel(float scale) {
  if (!exposureShown()) return;
  char text[32];
  exposureLabel(scale, text, sizeof text);
  void* const font = GLUT_BITMAP_HELVETICA_10;
  const float pixel = 2.0f / float(std::max(1, glutGet(GLUT_WINDOW_WIDTH)));
  const float left = -1.0f + 2.0f * pixel, top = 1.0f - 2.0f * pixel;
  const float right = left + float(glutBitmapLength(font, (const unsigned char*)text) + 6) * pixel;
  const float bottom = top - 14.0f * pixel;
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(left, bottom, -0.995f);
  glVertex3f(right, bottom, -0.995f);
  glVertex3f(right, top, -0.995f);
  glVertex3f(left, top, -0.995f);
  glEnd();
  glColor3f(1, 1, 1);
  renderBitmapString(left + 3.0f * pixel, bottom + 3.0f * pixel, -1.0f, font, text);
}

float drawImageCells(const float* image, CellGrid grid) {
  const float c = cellSize(grid);
  const float e = shownExposure(image, 3L * grid.pixels());
  const int d = displayDecades();
  for (int x = 0; x < grid.w; ++x)
    for (int y = 0; y < grid.h; ++y) {
      const int p = x * grid.h + y;
      if (signed_display) {
        const int shows[3] = {red_show, green_show, blue_show};
        const float v[3] = {image[3 * p] * e, image[3 * p + 1] * e, image[3 * p + 2] * e};
        float rgb[3];
        signedColour(signedValue(v, shows), d, rgb);
        glColor3f(rgb[0], rgb[1], rgb[2]);
      } else {
        glColor3f(displayChannel(red_show, image[3 * p] * e, gamma_val, d),
                  displayChannel(green_show, image[3 * p + 1] * e, gamma_val, d),
                  displayChannel(blue_show, image[3 * p + 2] * e, gamma_val, d));
      }
      float corners[4][2];
      cellQuad(x, y, c, corners, grid);
      glBegin(GL_QUADS);
      for (const auto& p : corners) glVertex3f(p[0], p[1], 0);
      glEnd();
    }
  return e;
}

void drawGridSurround(CellGrid grid, float pixel) {
  if (grid.w == grid.h) return;
  const float half = float(kImageHalfSide);
  // Far behind the cells (which lie at depth 0 or −0.5): the fill at 0.9, the frame in front of it at 0.8.
  glColor3f(kOutsideGridGrey, kOutsideGridGrey, kOutsideGridGrey);
  glBegin(GL_QUADS);
  glVertex3f(-half, -half, 0.9f);
  glVertex3f(half, -half, 0.9f);
  glVertex3f(half, half, 0.9f);
  glVertex3f(-half, half, 0.9f);
  glEnd();
  float first[4][2], last[4][2];
  const float c = cellSize(grid);
  cellQuad(0, 0, c, first, grid);
  cellQuad(grid.w - 1, grid.h - 1, c, last, grid);
  glColor3f(kGridFrameGrey, kGridFrameGrey, kGridFrameGrey);
  // Half a pixel beyond the cells' edges, so the line falls on the band's first pixels, not on the cells.
  const float out = 0.5f * pixel;
  drawOutline(first[0][0] - out, last[2][0] + out, last[0][1] - out, first[2][1] + out, 0.8f);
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
