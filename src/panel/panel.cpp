#include "panel/panel.h"

#include <cstdio>
#include <initializer_list>

#include "panel/calls.h"
#include "panel/draw.h"
#include "panel/hit.h"
#include "panel/scale.h"
#include "panel/tools.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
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

// The counter's number inside its box (which ends at x 0.675).
void drawCounter(float x, float y, int value) {
  char text[12];
  std::snprintf(text, sizeof text, "%d", value);
  drawFittedLabel(x, y, 0.675f, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, text);
}

// Where the mode button, the counter box, its two arrows and its number of a stepping row sit.
struct StepperRow {
  int mode;  // the mode the row's button selects
  const char* label;
  float label_x;
  float y_lo, y_hi;                          // the button and the counter box
  float arrow_top, arrow_bottom, arrow_tip;  // the arrows' back corners and their tips
  float text_y;                              // the label's and the number's baseline
};

// The mode button, then the counter box, the backward and forward arrows and the counter's number.
void drawStepperRow(const StepperRow& row, int backward, int forward, int count) {
  const bool current = mode == row.mode;
  drawButton(-0.95f, -0.05f, row.y_lo, row.y_hi, current, row.label, row.label_x, row.text_y);
  setGrey(current ? 0.3f : 0.9f);
  fillRect(0.275f, 0.675f, row.y_lo, row.y_hi, kFillZ);
  setArrowColour(backward, current);
  drawTriangle(0.175f, row.arrow_top, 0.175f, row.arrow_bottom, 0.075f, row.arrow_tip, kFillZ);
  setArrowColour(forward, current);
  drawTriangle(0.775f, row.arrow_top, 0.775f, row.arrow_bottom, 0.875f, row.arrow_tip, kFillZ);
  drawCounter(0.33f, row.text_y, count);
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
  drawFittedLabel(0.25f, 0.89f, 0.9f, 1.0f, 1.0f, 1.0f, GLUT_BITMAP_HELVETICA_12, "Update");
  drawButton(-0.95f, -0.05f, 0.87f, 0.95f, mode == 1, "Light Transport", -0.92f, 0.89f);

  drawStepperRow({2, "Columns", -0.75f, 0.77f, 0.85f, 0.84f, 0.78f, 0.81f, 0.79f}, col_backward, col_forward,
                 col_count);
  drawStepperRow({3, "Rows", -0.67f, 0.67f, 0.75f, 0.74f, 0.68f, 0.71f, 0.69f}, row_backward, row_forward,
                 row_count);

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
        stopTileWork();  // the tile worker reads the displayed matrix the extraction rewrites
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

void dragPanelWidgets(float px, float py, bool pointer_outside) {
  dragColourKnobs(px, pointer_outside);
  dragBrushKnob(px, pointer_outside);
  dragRangeHandles(py, pointer_outside);
  dragGainKnob(py, pointer_outside);
}

void releasePanel(float px, float py) {
  // The gain drag changed only Tfactor; the texture takes it now, once.
  if (scale_factor_down == 1) panel_calls.genTex();
  x_up = px;
  y_up = py;
  // The pointer and every grabbed knob and handle let go.
  for (int* flag : {&mouse_down, &red_but_click, &green_but_click, &blue_but_click, &brush_but_click,
                    &red_scale_bot_down, &red_scale_top_down, &green_scale_bot_down, &green_scale_top_down,
                    &blue_scale_bot_down, &blue_scale_top_down, &scale_factor_down})
    *flag = 0;
}

void processMousepanel(int /*button: every button acts alike*/, int state, int x, int y) {
  float px = 0, py = 0;
  convertsubdomain(x, y, kPanelType, &px, &py);
  if (isPress(state)) {
    recordPress(kPanelType, x, y, px, py);
    mouse_down = 1;
    pressPanelWidgets(px, py);
  } else if (isRelease(state)) {
    releasePanel(px, py);
  }
}

void processMouseActiveMotionpanel(int x, int y) {
  // A quick drag leaves the panel between two motion events; the knob still goes where the pointer went.
  float px = 0, py = 0;
  const bool inside = convertsubdomainHeld(x, y, kPanelType, &px, &py);
  if (window_selected != kPanelType) return;
  dragPanelWidgets(px, py, !inside);
}
