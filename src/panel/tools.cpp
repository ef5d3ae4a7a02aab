#include "panel/tools.h"

#include <algorithm>
#include <cmath>

#include "panel/draw.h"
#include "panel/hit.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {
// Plane units of one panel pixel across: the nearest a press or drag inside the panel gets to a rail end.
double panelPixel() { return 2.0 / double(std::max(1, subWindowRect(kPanelType).width)); }
}  // namespace

float colourFor(float knob_x, double pixel) {
  // A press or drag inside the panel stops strictly inside the rail, so the pixel next to an end stands
  // for that end: "off" is off and full is full. Every other place keeps the straight proportion.
  if (double(knob_x) - double(but_left_limit) <= pixel) return 0.0f;
  if (double(but_right_limit) - double(knob_x) <= pixel) return 1.0f;
  return (knob_x - but_left_limit) / (but_right_limit - but_left_limit);
}

void update_pallete() {
  const double pixel = panelPixel();
  current_light_color[0] = colourFor(red_but_x, pixel);
  current_light_color[1] = colourFor(green_but_x, pixel);
  current_light_color[2] = colourFor(blue_but_x, pixel);
}

float brushRadiusFor(float knob_x, double pixel) {
  // Up to this knob place the radius is the straight (x + 0.9) / 0.18 (5 at the centre); beyond it grows
  // by the same ratio a pixel up to kLargestBrushRadius, so small brushes keep their places and fine steps.
  constexpr double kBend = 0.5, kRightEnd = 0.9;
  if (double(knob_x) <= kBend) return float((double(knob_x) + 0.9) / 0.18);
  if (kRightEnd - double(knob_x) <= pixel) return kLargestBrushRadius;
  const double bend_radius = (kBend + 0.9) / 0.18;
  return float(bend_radius * std::pow(double(kLargestBrushRadius) / bend_radius,
                                      (double(knob_x) - kBend) / (kRightEnd - kBend)));
}

float brushRadiusFor(float knob_x) { return brushRadiusFor(knob_x, panelPixel()); }

namespace {
// The brush-size rail's ends, where a knob dragged out of the panel stops.
constexpr float kBrushRailLeft = -0.9f, kBrushRailRight = 0.9f;

// A colour slider's band is its knob's height along the whole rail.
bool onColourRail(float py, float rail_y) {
  return insideStored(py, rail_y - button_height, rail_y + button_height);
}

void drawKnob(float x, float y) {
  fillRect(x - button_width, x + button_width, y - button_height, y + button_height, kFillZ);
}
}  // namespace

void pressColourKnobs(float px, float py) {
  if (!insideStored(px, but_left_limit, but_right_limit)) return;
  if (onColourRail(py, red_but_y)) {
    red_but_click = 1;
    red_but_x = px;
  }
  if (onColourRail(py, green_but_y)) {
    green_but_click = 1;
    green_but_x = px;
  }
  if (onColourRail(py, blue_but_y)) {
    blue_but_click = 1;
    blue_but_x = px;
  }
}

void pressBrushKnob(float px, float py) {
  // The press only moves the knob; the radius follows at the first motion event.
  if (insideLiteral(px, -0.9, 0.9) &&
      insideStored(py, brush_but_y - button_height, brush_but_y + button_height)) {
    brush_but_click = 1;
    brush_but_x = px;
  }
}

void pressToolButtons(float px, float py) {
  if (inLeftColumn(px) && insideLiteral(py, 0.233, 0.313)) paint_light = 1;
  if (inRightColumn(px) && insideLiteral(py, 0.233, 0.313)) paint_light = 0;
}

void pressBrushShape(float px, float py) {
  if (inLeftColumn(px) && insideLiteral(py, -0.12, -0.04)) square_brush = 1;
  if (inRightColumn(px) && insideLiteral(py, -0.12, -0.04)) square_brush = 0;
}

void pressBindSelection(float px, float py) {
  if (inLeftColumn(px) && insideLiteral(py, -0.32, -0.24)) toggleFlag(lock_select);
}

void dragColourKnobs(float px, bool pointer_outside) {
  if (pointer_outside)
    px = std::clamp(px, but_left_limit, but_right_limit);
  else if (!insideStored(px, but_left_limit, but_right_limit))
    return;
  if (red_but_click == 1) red_but_x = px;
  if (green_but_click == 1) green_but_x = px;
  if (blue_but_click == 1) blue_but_x = px;
}

void dragBrushKnob(float px, bool pointer_outside) {
  if (brush_but_click != 1) return;
  if (pointer_outside)
    brush_but_x = std::clamp(px, kBrushRailLeft, kBrushRailRight);
  else if (insideLiteral(px, -0.9, 0.9))
    brush_but_x = px;
  // Set even when the knob stayed put, so the first motion event fixes the radius to the knob.
  light_radius = brushRadiusFor(brush_but_x);
}

void draw_midpanel() {
  drawButton(-0.95f, -0.05f, 0.233f, 0.313f, paint_light == 1, "Paint Input", -0.79f, 0.253f);
  drawButton(0.0f, 0.9f, 0.233f, 0.313f, paint_light == 0, "Select Region", 0.07f, 0.253f);

  // The swatch shows the brush colour as the views display it, through the display exponent.
  const double g = double(gamma_val);
  const float b = float(std::pow(double(current_light_color[2]), g));
  const float gr = float(std::pow(double(current_light_color[1]), g));
  const float r = float(std::pow(double(current_light_color[0]), g));
  glColor3f(r, gr, b);
  fillRect(color_box_x_min, color_box_x_max, color_box_y_min, color_box_y_max, kFillZ);
  glColor3f(0.0f, 0.0f, 0.0f);
  outlineRect(color_box_x_min, color_box_x_max, color_box_y_min, color_box_y_max, kOutlineZ);

  glColor3f(0.5f, 0.0f, 0.0f);
  drawKnob(red_but_x, red_but_y);
  glColor3f(0.0f, 0.5f, 0.0f);
  drawKnob(green_but_x, green_but_y);
  glColor3f(0.0f, 0.0f, 0.5f);
  drawKnob(blue_but_x, blue_but_y);

  glColor3f(0.0f, 0.0f, 0.0f);
  drawLine(but_left_limit, red_but_y, but_right_limit, red_but_y, kPaintRailZ);
  drawLine(but_left_limit, green_but_y, but_right_limit, green_but_y, kPaintRailZ);
  drawLine(but_left_limit, blue_but_y, but_right_limit, blue_but_y, kPaintRailZ);

  drawButton(-0.95f, -0.05f, -0.12f, -0.04f, square_brush == 1, "Square Brush", -0.87f, -0.1f);
  drawButton(0.0f, 0.9f, -0.12f, -0.04f, square_brush == 0, "Round Brush", 0.1f, -0.1f);

  glColor3f(0.0f, 0.0f, 0.0f);
  drawLine(-0.9f, -0.17f, 0.9f, -0.17f, kPaintRailZ);
  glColor3f(0.5f, 0.5f, 0.5f);
  drawKnob(brush_but_x, brush_but_y);

  drawButton(-0.95f, -0.05f, -0.32f, -0.24f, lock_select == 1, "Bind Selection", -0.91f, -0.3f);
}
