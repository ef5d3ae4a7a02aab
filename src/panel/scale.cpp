#include "panel/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "panel/calls.h"
#include "panel/draw.h"
#include "panel/hit.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {
// The ends of every rail, the handles' and the gain knob's start values.
constexpr float kRailTop = -0.42f, kRailBottom = -0.9f;
// The rail of each slider; the three range sliders in channel order.
constexpr double kRedRailX = 0.1125, kGreenRailX = 0.3375, kBlueRailX = 0.5625, kGainRailX = 0.7875;
// The band beside "Bind Selection" (which ends at x -0.05), where a gain label too wide for its place goes:
// from x 0 to the right edge, on the button label's baseline.
constexpr float kRaisedGainLeft = 0.0f, kRaisedGainY = -0.3f;

// The range handles of one channel and their drag flags.
struct Channel {
  double rail_x;
  float* bot;
  float* top;
  int* bot_down;
  int* top_down;
  int* show;
};

const Channel kChannels[3] = {
    {kRedRailX, &red_scale_bot, &red_scale_top, &red_scale_bot_down, &red_scale_top_down, &red_show},
    {kGreenRailX, &green_scale_bot, &green_scale_top, &green_scale_bot_down, &green_scale_top_down,
     &green_show},
    {kBlueRailX, &blue_scale_bot, &blue_scale_top, &blue_scale_bot_down, &blue_scale_top_down, &blue_show},
};

void rebuildRamps() {
  panel_calls.updatescale();
  panel_calls.genRAMP();
}

// After the channel switches changed: the ramps hide a channel, and the signed display's matrix texture,
// which holds each entry's mean over the shown channels, is made again.
void rebuildForShownChannels() {
  rebuildRamps();
  if (signed_display == 1) panel_calls.genTex();
}

// Switching a channel off also ends "Fixed Ratio"; switching one on leaves it as it is.
void toggleChannel(int& show) {
  if (show == 0) {
    show = 1;
  } else {
    show = 0;
    if (uniform_scale == 1) uniform_scale = 0;
  }
  rebuildForShownChannels();
}

bool onRail(float px, double rail_x) {
  return insideLiteral(px, rail_x - double(button_width), rail_x + double(button_width));
}

// The two handles of one rail, pointing onto their values, and the tick lines at the values.
void drawHandles(double rail_x, float top, float bot) {
  const float left = float(rail_x - double(button_width));
  const float right = float(rail_x + double(button_width));
  const float mid = float(rail_x);
  const double reach = 1.5 * double(button_height);
  drawTriangle(left, float(double(top) + reach), mid, top, right, float(double(top) + reach), kFillZ);
  drawTriangle(left, float(double(bot) - reach), mid, bot, right, float(double(bot) - reach), kFillZ);
  glColor3f(0.0f, 0.0f, 0.0f);
  drawLine(left, top, right, top, kFillZ);
  drawLine(left, bot, right, bot, kFillZ);
}

// A range label, whole, ending before `right`: the next label's start or the window's edge at x 1.
void drawNumber(float x, float y, float right, int value) {
  char text[12];
  std::snprintf(text, sizeof text, "%d", value);
  drawFittedNumber(x, y, right, 0.0f, 0.0f, 0.0f, GLUT_BITMAP_HELVETICA_10, text);
}

// The gain label with four significant digits where they fit in `room` pixels, else three, else three with
// a prefix ("1.23m", "456k"); false when none fits. It never shows fewer than three significant digits.
bool fitGainLabel(float gain, int room, char* text, std::size_t size) {
  void* const font = GLUT_BITMAP_HELVETICA_10;
  for (int digits = 4; digits >= 3; --digits) {
    formatGainLabel(gain, text, size, digits);
    if (std::strchr(text, 'e') == nullptr && bitmapTextWidth(font, text) <= room) return true;
  }
  formatGainPrefixed(gain, text, size);
  return bitmapTextWidth(font, text) <= room;
}

// The gain label at x 0.725 above the gain rail ends inside the window; a prefixed label that does not fit
// there starts further left, up to just right of the blue range label beside it. Where even that is too
// narrow (most gains at the default size: 24 pixels hold "1000" but not "0.123"), the label goes one band
// up, to the right end of the empty band beside "Bind Selection", over the gain rail's column.
void drawGainLabel(float gain) {
  void* const font = GLUT_BITMAP_HELVETICA_10;
  const float pixel = 2.0f / float(std::max(1, panelPixelsBetween(-1.0f, 1.0f)));
  char text[32];
  if (fitGainLabel(gain, panelPixelsBetween(0.725f, 1.0f), text, sizeof text)) {
    drawFittedNumber(0.725f, -0.385f, 1.0f, 0.0f, 0.0f, 0.0f, font, text);
    return;
  }
  formatGainPrefixed(gain, text, sizeof text);
  const int width = bitmapTextWidth(font, text);
  char blue[12];
  std::snprintf(blue, sizeof blue, "%d", blue_top);
  const float blue_end = 0.49f + float(bitmapTextWidth(font, blue) + 3) * pixel;
  const float x = std::max(blue_end, 1.0f - float(width + 1) * pixel);
  if (width <= panelPixelsBetween(x, 1.0f)) {
    drawFittedNumber(x, -0.385f, 1.0f, 0.0f, 0.0f, 0.0f, font, text);
    return;
  }
  if (!fitGainLabel(gain, panelPixelsBetween(kRaisedGainLeft, 1.0f) - 2, text, sizeof text)) return;
  const float raised_x = 1.0f - float(bitmapTextWidth(font, text) + 2) * pixel;
  drawFittedNumber(raised_x, kRaisedGainY, 1.0f, 0.0f, 0.0f, 0.0f, font, text);
}
}  // namespace

void formatGainPrefixed(float gain, char* text, std::size_t size) {
  static const char* const prefixes[] = {"m", "", "k", "M", "G"};
  double value = double(gain) * 1000.0;  // in thousandths: the first prefix
  int p = 0;
  while (p < 4 && std::fabs(value) >= 999.5) value /= 1000.0, ++p;
  // Three significant digits: two decimals below 10, one below 100, none from there.
  const double magnitude = std::fabs(value);
  const int decimals = magnitude < 9.995 ? 2 : magnitude < 99.95 ? 1 : 0;
  std::snprintf(text, size, "%.*f%s", decimals, value, prefixes[p]);
}

void formatGainLabel(float gain, char* text, std::size_t size, int digits) {
  std::snprintf(text, size, "%.*g", digits, double(gain));
}

void pressScaleToggles(float px, float py) {
  if (!inLeftColumn(px)) return;
  if (insideLiteral(py, -0.5, -0.42)) toggleFlag(blink_mode);  // the ramps follow at the next frame
  if (insideLiteral(py, -0.6, -0.52)) {
    if (uniform_scale == 1) {
      uniform_scale = 0;
    } else {
      // The handles are not made equal: they move together from the next drag on.
      uniform_scale = 1;
      red_show = green_show = blue_show = 1;
      rebuildForShownChannels();
    }
  }
  if (insideLiteral(py, -0.7, -0.62)) toggleChannel(red_show);
  if (insideLiteral(py, -0.8, -0.72)) toggleChannel(green_show);
  if (insideLiteral(py, -0.9, -0.82)) toggleChannel(blue_show);
}

void pressRangeHandles(float px, float py) {
  // A handle's grab zone lies on the side its triangle points from, up to 2 × button_height away.
  for (const Channel& c : kChannels) {
    if (!onRail(px, c.rail_x)) continue;
    if (insideStored(py, *c.bot - 2 * button_height, *c.bot)) *c.bot_down = 1;
    if (insideStored(py, *c.top, *c.top + 2 * button_height)) *c.top_down = 1;
  }
  if (onRail(px, kGainRailX) && insideStored(py, scale_factor - button_height, scale_factor + button_height))
    scale_factor_down = 1;
}

void dragRangeHandles(float py, bool pointer_outside) {
  // Out of the panel the pointer's y is held at the rail's ends, which the handles may then take.
  const float bot_y = pointer_outside ? std::max(py, kRailBottom) : py;
  const float top_y = pointer_outside ? std::min(py, kRailTop) : py;
  for (const Channel& c : kChannels) {
    // A handle never reaches its partner on the same rail: it stops at the last position short of it.
    if (*c.bot_down == 1 && (pointer_outside || double(py) > -0.9) && bot_y < *c.top) {
      *c.bot = bot_y;
      if (uniform_scale == 1)
        for (const Channel& other : kChannels) *other.bot = bot_y;
      rebuildRamps();
    }
    if (*c.top_down == 1 && top_y > *c.bot && (pointer_outside || double(py) < -0.42)) {
      *c.top = top_y;
      if (uniform_scale == 1)
        for (const Channel& other : kChannels) *other.top = top_y;
      rebuildRamps();
    }
  }
}

void dragGainKnob(float py, bool pointer_outside) {
  if (scale_factor_down != 1) return;
  if (pointer_outside)
    scale_factor = std::clamp(py, kRailBottom, kRailTop);
  else if (insideLiteral(py, -0.9, -0.42))
    scale_factor = py;
  // The texture keeps the old gain until the release rebuilds it.
  Tfactor = gainForKnob(scale_factor);
}

void draw_botpanel() {
  drawButton(-0.95f, -0.05f, -0.5f, -0.42f, blink_mode == 1, "Exclusion", -0.78f, -0.48f);
  drawButton(-0.95f, -0.05f, -0.6f, -0.52f, uniform_scale == 1, "Fixed Ratio", -0.81f, -0.58f);
  drawButton(-0.95f, -0.05f, -0.7f, -0.62f, red_show == 1, "Red", -0.63f, -0.68f);
  drawButton(-0.95f, -0.05f, -0.8f, -0.72f, green_show == 1, "Green", -0.68f, -0.78f);
  drawButton(-0.95f, -0.05f, -0.9f, -0.82f, blue_show == 1, "Blue", -0.63f, -0.88f);

  glColor3f(0.0f, 0.0f, 0.0f);
  for (double x : {kBlueRailX, kGreenRailX, kRedRailX, kGainRailX})
    drawLine(float(x), -0.42f, float(x), -0.9f, kScaleRailZ);

  glColor3f(0.5f, 0.0f, 0.0f);
  drawHandles(kRedRailX, red_scale_top, red_scale_bot);
  glColor3f(0.0f, 0.5f, 0.0f);
  drawHandles(kGreenRailX, green_scale_top, green_scale_bot);
  glColor3f(0.0f, 0.0f, 0.5f);
  drawHandles(kBlueRailX, blue_scale_top, blue_scale_bot);

  glColor3f(0.5f, 0.5f, 0.5f);
  const float gx = float(kGainRailX);
  fillRect(gx - button_width, gx + button_width, scale_factor - button_height, scale_factor + button_height,
           kFillZ);

  // Each label ends where the next begins, the top row's last where the gain label does.
  drawNumber(0.05f, -0.385f, 0.275f, red_top);
  drawNumber(0.275f, -0.385f, 0.49f, green_top);
  drawNumber(0.49f, -0.385f, 0.725f, blue_top);
  drawNumber(0.05f, -0.96f, 0.275f, red_bot);
  drawNumber(0.275f, -0.96f, 0.49f, green_bot);
  drawNumber(0.49f, -0.96f, 1.0f, blue_bot);

  drawGainLabel(Tfactor);
}
