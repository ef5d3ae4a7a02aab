#include "views/overview.h"

#include <algorithm>
#include <cmath>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/shapes.h"
#include "render/tile_cache.h"
#include "render/window_frame.h"
#include "state/indices.h"
#include "state/state.h"
#include "views/main_view.h"
#include "views/view_draw.h"

int overviewColumn(float x) { return clampIndex(int(cellFraction(x, N_in)), N_in); }

int overviewRow(float y) {
  return clampIndex(int(double(N_out - 1) - double(cellFraction(y, N_out))), N_out);
}

// One matrix column (row) drawn over the image square's width of 2, before the scale to the image square:
// 2⁻¹¹ for the 4096 columns of a 64 × 64 grid.
float overviewColumnX(int col) {
  const float step = float(2.0 / N_in);
  return float(double(float(col) * step) * kImageHalfSide - kImageHalfSide);
}

float overviewRowY(int row) {
  const float step = float(2.0 / N_out);
  return float(double(float(row) * step) * -kImageHalfSide + kImageHalfSide);
}

void make_selectionTransport(int button) {
  if ((mode != 2 && mode != 3) || isRightButton(button)) return;
  if (!onImageSquare(x_down) || !onImageSquare(x_up) || !onImageSquare(y_down) || !onImageSquare(y_up))
    return;
  col_count = overviewColumn(x_up);
  row_count = overviewRow(y_up);
}

namespace {
// The main view's window in yellow. Its edges are kept half a pixel inside the view: a line exactly on
// the view's edge (the whole matrix, once the easing lands on -1 or 1 exactly) covers no pixel at all.
void drawWindowMarker(float x_min, float x_max, float y_min, float y_max) {
  const float half_x = 1.0f / float(std::max(1, glutGet(GLUT_WINDOW_WIDTH)));
  const float half_y = 1.0f / float(std::max(1, glutGet(GLUT_WINDOW_HEIGHT)));
  const auto inside = [](float v, float half) { return std::clamp(v, -1.0f + half, 1.0f - half); };
  drawOutline(inside(x_min, half_x), inside(x_max, half_x), inside(y_min, half_y), inside(y_max, half_y),
              -1.0f);
}
}  // namespace

void renderScene1() {
  beginWindowFrame(subWindow1);
  glMatrixMode(GL_MODELVIEW);

  glColor3f(1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  // The whole matrix from the coarse levels, pooled so that every entry keeps a pixel.
  drawMatrixTiles(
      TileStoreId::kOverview,
      {-1, 1, -1, 1, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT), texture_max, texture_max_rows},
      GL_LINEAR, GL_LINEAR);
  glDisable(GL_TEXTURE_2D);

  glColor3f(1, 1, 0);
  if (mode == 1) {
    if (view_select == 1)
      drawOutline(view_select_x_min, view_select_x_max, view_select_y_min, view_select_y_max, -0.99f);
    else
      drawWindowMarker(main_x_min + x_shift, main_x_max + x_shift, main_y_min + y_shift,
                       main_y_max + y_shift);
  }

  glColor3f(1, 0, 0);
  const float half = float(kImageHalfSide);
  if (mode == 2) {
    const float x = overviewColumnX(col_count);
    glBegin(GL_LINES);
    glVertex3f(x, -half, -1.0f);
    glVertex3f(x, half, -1.0f);
    glEnd();
  } else if (mode == 3) {
    const float y = overviewRowY(row_count);
    glBegin(GL_LINES);
    glVertex3f(-half, y, -1.0f);
    glVertex3f(half, y, -1.0f);
    glEnd();
  }
  endWindowFrame();
}

void processMouse1(int button, int state, int x, int y) {
  const int m = queryModifiers();
  float cx = 0, cy = 0;
  convertsubdomain(x, y, kOverviewType, &cx, &cy);

  if (isPress(state)) {
    recordPress(kOverviewType, x, y, cx, cy);
    mouse_down = 1;
    right_click = 0;
    if (isShiftAlone(m)) {
      move_window = 1;
    } else if (mode != 1) {
      make_selectionTransport(button);
    } else if (isRightButton(button)) {
      resetMainView();
      right_click = 1;
    } else {
      view_select = 1;
    }
    return;
  }

  x_up = cx, y_up = cy;
  mouse_down = 0;
  move_window = 0;
  if (view_select == 1) {
    const float w = view_select_x_max - view_select_x_min;
    const float h = view_select_y_max - view_select_y_min;
    if (w > h) {
      const float e = (w - h) * 0.5f;
      view_select_y_max += e;
      view_select_y_min -= e;
    } else {
      const float e = (h - w) * 0.5f;
      view_select_x_max += e;
      view_select_x_min -= e;
    }
    target_main_x_max = view_select_x_max;
    target_main_x_min = view_select_x_min;
    target_main_y_max = view_select_y_max;
    target_main_y_min = view_select_y_min;
  }
  view_select = 0;
  // The pending pan becomes the camera's own on every release.
  main_x_max += x_shift, main_x_min += x_shift, main_y_max += y_shift, main_y_min += y_shift;
  target_main_x_max += x_shift, target_main_x_min += x_shift;
  target_main_y_max += y_shift, target_main_y_min += y_shift;
  x_shift = y_shift = 0;
}

void processMouseActiveMotion1(int x, int y) {
  float cx = 0, cy = 0;
  convertsubdomain(x, y, kOverviewType, &cx, &cy);
  float hx = 0, hy = 0;
  if (move_window != 1 && view_select != 1 && !convertsubdomainHeld(x, y, kOverviewType, &hx, &hy)) {
    // A pick drag that leaves the window goes on picking at the image square's edge the pointer passed,
    // so the first and last columns and rows can be reached with a quick drag.
    const float half = float(kImageHalfSide);
    cx = std::clamp(hx, -half, half);
    cy = std::clamp(hy, -half, half);
  }
  x_up = cx, y_up = cy;
  if (move_window == 1) {
    x_shift = -(x_down - cx);
    y_shift = -(y_down - cy);
    return;
  }
  if (view_select != 1) {
    make_selectionTransport(right_click);
    return;
  }
  if (cx < x_down) {
    view_select_x_min = cx, view_select_x_max = x_down;
  } else {
    view_select_x_min = x_down, view_select_x_max = cx;
  }
  if (cy < y_down) {
    view_select_y_min = cy, view_select_y_max = y_down;
  } else {
    view_select_y_min = y_down, view_select_y_max = cy;
  }
}
