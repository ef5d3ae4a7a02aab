#include "panel/panel.h"

#include <cstdio>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "panel/calls.h"
#include "panel/draw.h"
#include "panel/hit.h"
#include "panel/scale.h"
#include "panel/tools.h"
#include "render/window_frame.h"
#include "state/state.h"

namespace {
void setGrey(float g) { glColor3f(g, g, g); }

// An arrow of a stepping pair: lit while its flag is 1, else dark in its own mode and pale outside it.
void setArrowColour(int flag, bool mode_current) {
  if (flag == 1)
    glColor3f(0.5f, 0.5f, 0.2f);
  else
    setGrey(mode_current ? 0.3f : 0.9f);
}

void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2) {
  glBegin(GL_TRIANGLES);
  glVertex3f(x0, y0, kFillZ);
  glVertex3f(x1, y1, kFillZ);
  glVertex3f(x2, y2, kFillZ);
  glEnd();
}

void drawCounter(float x, float y, int value) {
  char text[12];
  std::snprintf(text, sizeof text, "%d", value);
  drawLabel(x, y, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, text);
}

// The backward arrow stops a backward run or starts one; the forward arrow flips forward; either way at
// most one flag of the pair is 1 afterwards.
void pressArrows(float px, float py, double y_lo, double y_hi, int& forward, int& backward) {
  if (insideLiteral(px, 0.075, 0.175) && insideLiteral(py, y_lo, y_hi)) {
    forward = 0;
    backward = (backward == 1) ? 0 : 1;
  }
  if (insideLiteral(px, 0.775, 0.875) && insideLiteral(py, y_lo, y_hi)) {
    toggleFlag(forward);
    backward = 0;
  }
}
}  // namespace

void draw_toppanel() {
  setGrey(mode == 1 ? 0.3f : 0.9f);
  fillRect(0.0f, 0.9f, 0.87f, 0.95f, kFillZ);
  drawLabel(0.25f, 0.89f, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, "Update");
  drawButton(-0.95f, -0.05f, 0.87f, 0.95f, mode == 1, "Light Transport", -0.92f, 0.89f);

  drawButton(-0.95f, -0.05f, 0.77f, 0.85f, mode == 2, "Columns", -0.75f, 0.79f);
  setGrey(mode == 2 ? 0.3f : 0.9f);
  fillRect(0.275f, 0.675f, 0.77f, 0.85f, kFillZ);
  setArrowColour(col_backward, mode == 2);
  drawTriangle(0.175f, 0.84f, 0.175f, 0.78f, 0.075f, 0.81f);
  setArrowColour(col_forward, mode == 2);
  drawTriangle(0.775f, 0.84f, 0.775f, 0.78f, 0.875f, 0.81f);
  drawCounter(0.33f, 0.79f, col_count);

  drawButton(-0.95f, -0.05f, 0.67f, 0.75f, mode == 3, "Rows", -0.67f, 0.69f);
  setGrey(mode == 3 ? 0.3f : 0.9f);
  fillRect(0.275f, 0.675f, 0.67f, 0.75f, kFillZ);
  setArrowColour(row_backward, mode == 3);
  drawTriangle(0.175f, 0.74f, 0.175f, 0.68f, 0.075f, 0.71f);
  setArrowColour(row_forward, mode == 3);
  drawTriangle(0.775f, 0.74f, 0.775f, 0.68f, 0.875f, 0.71f);
  drawCounter(0.33f, 0.69f, row_count);

  drawButton(-0.95f, -0.05f, 0.57f, 0.65f, mode == 4, "Input", -0.675f, 0.59f);
  drawButton(-0.95f, -0.05f, 0.47f, 0.55f, mode == 5, "Output", -0.715f, 0.49f);
  drawButton(-0.95f, -0.05f, 0.37f, 0.45f, linear == 0, "Gamma", -0.71f, 0.39f);
}

void renderScenepanel() {
  beginWindowFrame(panel);
  glMatrixMode(GL_MODELVIEW);
  update_pallete();
  draw_toppanel();
  draw_midpanel();
  draw_botpanel();
  endWindowFrame();
}

void pressModeButtons(float px, float py) {
  if (!inLeftColumn(px)) return;
  if (insideLiteral(py, 0.87, 0.95)) mode = 1;
  if (insideLiteral(py, 0.77, 0.85)) mode = 2;
  if (insideLiteral(py, 0.67, 0.75)) mode = 3;
  if (insideLiteral(py, 0.57, 0.65)) mode = 4;
  if (insideLiteral(py, 0.47, 0.55)) mode = 5;
  pressBindSelection(px, py);
  if (insideLiteral(py, 0.37, 0.45)) {
    if (linear == 1) {
      linear = 0;
      gamma_val = 0.4f;
    } else {
      linear = 1;
      gamma_val = 1.0f;
    }
  }
}

void pressModeWidgets(float px, float py) {
  switch (mode) {
    case 2:
      pressArrows(px, py, 0.78, 0.84, col_forward, col_backward);
      break;
    case 3:
      pressArrows(px, py, 0.68, 0.74, row_forward, row_backward);
      break;
    case 1:
      // The one place the selected regions reach the displayed matrix.
      if (inRightColumn(px) && insideLiteral(py, 0.87, 0.95)) {
        panel_calls.update_T();
        panel_calls.genTex();
      }
      break;
    default:
      break;
  }
}

void pressPanelWidgets(float px, float py) {
  pressColourKnobs(px, py);
  pressBrushKnob(px, py);
  pressToolButtons(px, py);
  pressBrushShape(px, py);
  pressScaleToggles(px, py);
  pressRangeHandles(px, py);
  pressModeButtons(px, py);
  pressModeWidgets(px, py);  // after the mode buttons: it reads the mode they may have set
}

void dragPanelWidgets(float px, float py) {
  dragColourKnobs(px);
  dragBrushKnob(px);
  dragRangeHandles(py);
  dragGainKnob(py);
}

void releasePanel(float px, float py) {
  // The gain drag changed only Tfactor; the texture takes it now, once.
  if (scale_factor_down == 1) panel_calls.genTex();
  x_up = px;
  y_up = py;
  mouse_down = 0;
  red_but_click = 0;
  green_but_click = 0;
  blue_but_click = 0;
  brush_but_click = 0;
  red_scale_bot_down = 0;
  red_scale_top_down = 0;
  green_scale_bot_down = 0;
  green_scale_top_down = 0;
  blue_scale_bot_down = 0;
  blue_scale_top_down = 0;
  scale_factor_down = 0;
}

void processMousepanel(int /*button: every button acts alike*/, int state, int x, int y) {
  float px = 0, py = 0;
  convertsubdomain(x, y, kPanelType, &px, &py);
  if (isPress(state)) {
    window_selected = kPanelType;
    mouse_x_down = x;
    mouse_y_down = y;
    x_down = x_up = px;
    y_down = y_up = py;
    mouse_down = 1;
    pressPanelWidgets(px, py);
  } else if (isRelease(state)) {
    releasePanel(px, py);
  }
}

void processMouseActiveMotionpanel(int x, int y) {
  float px = 0, py = 0;
  convertsubdomain(x, y, kPanelType, &px, &py);
  if (window_selected != kPanelType) return;
  dragPanelWidgets(px, py);
}
