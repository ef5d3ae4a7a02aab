#include "views/main_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/shader.h"
#include "render/shapes.h"
#include "render/text.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "render/window_frame.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/display_map.h"
#include "views/animation.h"
#include "views/main_view.h"
#include "views/solve_mode.h"
#include "views/view_draw.h"

namespace {
// floor(min(x, 255)) as a ramp index; a value below 0 or NaN has no level and shows level 0.
inline int clampedFloorLevel(double x) {
  x = std::min(x, 255.0);
  if (!(x >= 0.0)) return 0;
  return int(std::floor(x));
}
}  // namespace

int gammaLevel(float v, float gamma) {
  const float p = float(std::pow(double(v), double(gamma)));
  return clampedFloorLevel(255.0 * double(p));
}

int linearLevel(float v) { return clampedFloorLevel(255.0 * double(v)); }

float matrixCellValue(float gain, float t, float exposure) { return std::min(gain * t * exposure, 1.0f); }

float modeExposure(int mode, const CellSources& src) {
  if (mode < 2 || mode > 5) return 1.0f;
  const long n_out = N_out, floats = 3L * modeGrid(mode).pixels();
  if (mode == 4) return shownExposure(src.input, floats);
  if (mode == 5) return shownExposure(src.output, floats);
  // A column or row image gathered from the matrix, grey or colour, three values a pixel.
  const long col = clampIndex(src.col_count, N_in), row = clampIndex(src.row_count, N_out);
  std::vector<float> image(static_cast<std::size_t>(floats));
  for (long k = 0; k < floats / 3; ++k)
    for (int ch = 0; ch < 3; ++ch)
      image[std::size_t(3 * k + ch)] =
          src.matrix[mode == 2 ? matrixIndex(col, k, ch, n_out) : matrixIndex(k, row, ch, n_out)];
  return shownExposure(image.data(), floats, src.gain);
}

namespace {
// The value of channel ch of cell k after gain and exposure, before any curve: what the linear display
// clamps at 1.
float cellValue(long k, int ch, int mode, const CellSources& src, long col, long row) {
  const long n_out = N_out;
  if (mode == 2) return src.gain * src.matrix[matrixIndex(col, k, ch, n_out)] * src.exposure;
  if (mode == 3) return src.gain * src.matrix[matrixIndex(k, row, ch, n_out)] * src.exposure;
  if (mode == 4) return float(src.shows[ch]) * src.input[k * 3 + ch] * src.exposure;
  if (mode == 5) return src.output[k * 3 + ch] * src.exposure;
  return 0.0f;
}

// The log display's level of a cell: 255 × logFraction of that value, NaN and infinities of an image
// black as in the linear display.
int logLevel(long k, int ch, int mode, const CellSources& src, long col, long row) {
  const float v = cellValue(k, ch, mode, src, col, row);
  if (!std::isfinite(v) && mode >= 4) return 0;
  return std::min(255, int(logFraction(v, src.decades) * 255.0f));
}
}  // namespace

void signedCellColours(int mode, const CellSources& src, float* colours) {
  const long pixels = modeGrid(mode).pixels();
  const long col = clampIndex(src.col_count, N_in), row = clampIndex(src.row_count, N_out);
  for (long k = 0; k < pixels; ++k) {
    float v[3];
    for (int ch = 0; ch < 3; ++ch) v[ch] = cellValue(k, ch, mode, src, col, row);
    signedColour(signedValue(v, src.shows), src.decades, colours + 3 * k);
  }
}

bool cellLevels(int mode, const CellSources& src, unsigned char* levels) {
  if (mode < 2 || mode > 5) return false;
  const long n_out = N_out, pixels = modeGrid(mode).pixels();
  // A counter indexes the matrix inside its pixels whatever it holds.
  const long col = clampIndex(src.col_count, N_in), row = clampIndex(src.row_count, N_out);
  for (long k = 0; k < pixels; ++k)
    for (int ch = 0; ch < 3; ++ch) {
      int level = 0;
      switch (mode) {
        case 2:
          level = gammaLevel(matrixCellValue(src.gain, src.matrix[matrixIndex(col, k, ch, n_out)], src.exposure),
                             src.gamma);
          break;
        case 3:
          level = gammaLevel(matrixCellValue(src.gain, src.matrix[matrixIndex(k, row, ch, n_out)], src.exposure),
                             src.gamma);
          break;
        // An image pixel that is NaN or infinite shows black, as in the small views, never white.
        case 4: {
          const float v = float(src.shows[ch]) * src.input[k * 3 + ch] * src.exposure;
          level = std::isfinite(v) ? linearLevel(v) : 0;
          break;
        }
        case 5: {
          const float v = src.output[k * 3 + ch] * src.exposure;
          level = std::isfinite(v) ? gammaLevel(v, src.gamma) : 0;
          break;
        }
      }
      if (src.decades > 0) level = logLevel(k, ch, mode, src, col, row);
      levels[k * 3 + ch] = (unsigned char)level;
    }
  return true;
}

ColourBarStrips colourBarStrips(float view_x_min, float view_x_max, float pixel) {
  // In whole window pixels, so each strip covers whole pixel columns: the first column clear of the image
  // square after a pixel's gap (or 4 pixels in, panned so far that the square's edge lies left of the
  // view), and the view's last column kept free.
  const double square_right = (kImageHalfSide - double(view_x_min)) / double(pixel);
  const long columns = std::lround(double(view_x_max - view_x_min) / double(pixel));
  const long first = std::max(4L, long(std::floor(square_right)) + 2);
  const long strip = std::min(5L, (columns - 1 - first) / 3);
  if (strip >= 1) return {float(double(view_x_min) + double(first) * double(pixel)), float(strip) * pixel};
  // Zoomed in, no margin shows: the bar goes along the view's right edge, over the matrix.
  return {view_x_max - 19.0f * pixel, 5.0f * pixel};
}

BarScale colourBarScale(int mode, float max_value, float gain, float exposure, float gamma) {
  if (mode == 1) return {double(max_value) / double(gain), 1.0};
  const double g = mode == 4 ? 1.0 : double(gamma);
  if (mode == 2 || mode == 3) return {1.0 / (double(gain) * double(exposure)), g};
  return {1.0 / double(exposure), g};
}

float cellDepth(int mode) { return mode == 4 ? 0.0f : -0.5f; }

namespace {
// Half the visible width, which sizes the box.
float halfWidth(float view_x_min, float view_x_max) {
  return (1.0f + view_x_max) * 0.5f + (1.0f + view_x_min) * -0.5f;
}

// The box of the given size and lines; with keep_inside it goes to the other side of the pointer on each
// axis where its written place would leave that window.
ReadoutBox layoutReadoutBox(float mx, float my, float s, int position_lines, float width,
                            const ViewWindow* keep_inside) {
  ReadoutBox box;
  box.a = float(0.1 * s);
  box.b = float(0.2 * s);
  const float a = box.a, b = box.b;
  const float height = b + float(position_lines) * (b / 3.0f);
  float right = mx - a, bottom = my + a;
  if (keep_inside && right - width < keep_inside->x_min) right = mx + a + width;
  if (keep_inside && bottom + height > keep_inside->y_max) bottom = my - a - height;
  const float left = right - width, top = bottom + height;
  const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  std::copy(&corners[0][0], &corners[0][0] + 8, &box.corners[0][0]);
  box.text_x = float(double(left) + 0.1 * double(b));
  box.text_y[0] = float(double(bottom + b / 3.0f) + 0.1 * double(b));
  box.text_y[1] = float(double(bottom + 2.0f * b / 3.0f) + 0.1 * double(b));
  box.text_y[2] = float(double(bottom) + 0.1 * double(b));
  for (int line = 0; line < 2; ++line) {
    const int from_bottom = 3 + (position_lines - 1 - line);
    box.position_y[line] = float(double(bottom + float(from_bottom) * b / 3.0f) + 0.1 * double(b));
  }
  return box;
}
}  // namespace

ReadoutBox placeReadoutBox(float mx, float my, const ViewWindow& view, int position_lines, float width) {
  return layoutReadoutBox(mx, my, halfWidth(view.x_min, view.x_max), position_lines, width, &view);
}

ReadoutBox readoutBox(float mx, float my, float view_x_min, float view_x_max) {
  const float s = halfWidth(view_x_min, view_x_max);
  return layoutReadoutBox(mx, my, s, 0, 2.0f * float(0.2 * s), nullptr);
}

void drawReadoutTexts(const ReadoutTexts& texts, float mx, float my, const ViewWindow& view, float s,
                      float pixel, bool over_pointer) {
  void* const font = GLUT_BITMAP_HELVETICA_10;
  int longest = 0;
  for (int line = 0; line < texts.position_lines; ++line)
    longest = std::max(longest, glutBitmapLength(font, (const unsigned char*)texts.position[line]));
  for (const auto& value : texts.values)
    longest = std::max(longest, glutBitmapLength(font, (const unsigned char*)value));

  const float b = float(0.2 * s);
  // The texts start 0.1 b from the left edge; the same margin on the right, and a pixel for the outline.
  const float width = float(longest + 1) * pixel + 0.2f * b;
  ReadoutBox box = layoutReadoutBox(mx, my, s, texts.position_lines, width, &view);
  if (over_pointer) {
    // Centred over the pointer (or under it where the top is too near), and kept inside the view even
    // where that covers the pointer: a small view has no room beside it.
    const float a = box.a, height = b + float(texts.position_lines) * (b / 3.0f);
    const float left = std::max(view.x_min + pixel, std::min(mx - 0.5f * width, view.x_max - pixel - width));
    float bottom = my + a;
    if (bottom + height > view.y_max) bottom = my - a - height;
    bottom = std::max(view.y_min + pixel, std::min(bottom, view.y_max - pixel - height));
    box = layoutReadoutBox(left + width + a, bottom - a, s, texts.position_lines, width, nullptr);
  }

  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  for (const auto& p : box.corners) glVertex3f(p[0], p[1], -0.99f);
  glEnd();
  glColor3f(1, 1, 1);
  glBegin(GL_LINE_STRIP);
  for (const auto& p : box.corners) glVertex3f(p[0], p[1], -1.0f);
  glVertex3f(box.corners[0][0], box.corners[0][1], -1.0f);
  glEnd();

  for (int line = 0; line < texts.position_lines; ++line)
    renderBitmapString(box.text_x, box.position_y[line], -1.0f, font, texts.position[line]);
  for (int ch = 0; ch < 3; ++ch)
    renderBitmapString(box.text_x, box.text_y[ch], -1.0f, font, texts.values[ch]);
}

namespace {
// The pixel's index as the user's files count it, then its (x, y).
void pixelLine(char* line, std::size_t size, const char* name, int pixel, int grid_w, int grid_h,
               PixelOrder order) {
  if (pixel < 0)
    std::snprintf(line, size, "%s: none", name);
  else
    std::snprintf(line, size, "%s: %d (%d, %d)", name, int(filePixelIndex(pixel, grid_w, grid_h, order)),
                  pixel / grid_h, pixel % grid_h);
}
}  // namespace

ReadoutTexts readoutTexts(int mode, int i, int o, int cell, const float rgb[3], bool outside) {
  ReadoutTexts t{};
  if (outside) {
    std::snprintf(t.values[1], sizeof t.values[1], "outside");
    return t;
  }
  if (mode >= 1 && mode <= 3) {
    t.position_lines = 2;
    pixelLine(t.position[0], sizeof t.position[0], "i", i, W_in, H_in, pixel_order_in);
    pixelLine(t.position[1], sizeof t.position[1], "o", o, W_out, H_out, pixel_order_out);
  } else {
    t.position_lines = 1;
    const CellGrid grid = modeGrid(mode);
    pixelLine(t.position[0], sizeof t.position[0], "cell", cell, grid.w, grid.h,
              mode == 5 ? pixel_order_out : pixel_order_in);
  }
  const char* formats[3] = {"R: %.8g", "G: %.8g", "B: %.8g"};
  // A grey matrix holds one value per entry: the matrix modes show it once, on the middle line.
  const bool one_value = T_channels == 1 && mode >= 1 && mode <= 3;
  if (one_value) formats[0] = "value: %.8g";
  for (int ch = 0; ch < 3; ++ch)
    if (one_value && ch > 0)
      t.values[ch][0] = '\0';
    else
      std::snprintf(t.values[ch], sizeof t.values[ch], formats[ch], double(rgb[ch]));
  return t;
}

void subMatrixLabel(long inputs, long outputs, char* text, int size) {
  text[0] = '\0';
  if (inputs == N_in && outputs == N_out) return;
  std::snprintf(text, std::size_t(size), "%ld \xD7 %ld of %d \xD7 %d", inputs, outputs, N_in, N_out);
}

void typedPrompt(int field, int mode, const char* text, int refused, char* out, int size) {
  const std::size_t room = std::size_t(size);
  out[0] = '\0';
  char hint[64] = "";
  if (field == kTypingGain) {
    if (refused) std::snprintf(hint, sizeof hint, "  (a number from 0.001 to 1e6)");
    std::snprintf(out, room, "gain: %s_%s", text, hint);
  } else if (field == kTypingGoTo) {
    const char* name = mode == 2 ? "column" : mode == 3 ? "row" : "entry i o";
    if (refused && mode == 2) std::snprintf(hint, sizeof hint, "  (0 to %d)", N_in - 1);
    if (refused && mode == 3) std::snprintf(hint, sizeof hint, "  (0 to %d)", N_out - 1);
    if (refused && mode == 1)
      std::snprintf(hint, sizeof hint, "  (i 0 to %d, o 0 to %d, shown)", N_in - 1, N_out - 1);
    std::snprintf(out, room, "%s: %s_%s", name, text, hint);
  }
}

float clickDepth(float fade_value) { return float(double(fade_value) * 1.1 - 1.0); }

int stepCounterWrapped(int count, int forward, int backward, int indices) {
  // Every index 0 .. indices − 1 comes in turn, and the last and the first follow each other both ways.
  if (forward == 1) count = (count + 1) % indices;
  if (backward != 0) count = (count + indices - 1) % indices;
  return count;
}


namespace {
AnimationTimer camera_timer, fade_timer, stepping_timer;

// The counter the panel's arrows step in the current mode, with its two flags; no counter in modes 1, 4, 5.
struct Stepper {
  int* count;
  int forward, backward;
  int indices;  // the matrix's columns or rows
  int next() const { return stepCounterWrapped(*count, forward, backward, indices); }
  bool moves() const { return count && next() != *count; }
};
Stepper currentStepper() {
  if (mode == 2) return {&col_count, col_forward, col_backward, N_in};
  if (mode == 3) return {&row_count, row_forward, row_backward, N_out};
  return {nullptr, 0, 0, 1};
}

// The fade and easing steps due since the last frame, before anything is drawn: the fade first, as in
// one whole camera step, so it takes the weight before the bounds' steps lower it.
void advanceCamera() {
  const int fades = takeSteps(fade_timer, kFadeStepsPerSecond, kMaxFadeStepsPerFrame);
  for (int n = 0; n < fades; ++n) easeFade();
  fade_timer.running = !fadeSettled();
  const int steps = takeSteps(camera_timer, kEasingStepsPerSecond, kMaxEasingStepsPerFrame);
  for (int n = 0; n < steps; ++n) easeBounds();
  camera_timer.running = !boundsSettled();
}

// The column or row steps due since the last frame, after the image: a frame shows the counter as it was
// before its steps.
void advanceStepping() {
  const Stepper stepper = currentStepper();
  if (stepper.moves()) {
    const int steps = takeSteps(stepping_timer, kSteppingStepsPerSecond, kMaxSteppingStepsPerFrame);
    for (int n = 0; n < steps; ++n) *stepper.count = stepper.next();
  }
  stepping_timer.running = stepper.moves();
}
}  // namespace

bool mainViewAnimating() { return camera_timer.running || fade_timer.running || stepping_timer.running; }

void stopMainViewAnimations() { camera_timer = fade_timer = stepping_timer = AnimationTimer(); }

namespace {
// The visible window as the projection shows it, the overview's pending pan included.
ViewWindow shownWindow() {
  return {main_x_min + x_shift, main_x_max + x_shift, main_y_min + y_shift, main_y_max + y_shift};
}

// Plane units per window pixel across the main view.
float planePerPixel(const ViewWindow& view) {
  return (view.x_max - view.x_min) / float(std::max(1, glutGet(GLUT_WINDOW_WIDTH)));
}

void drawReadoutBox() {
  const float rgb[3] = {R_value, G_value, B_value};
  const bool outside = readout_outside == 1;
  const ReadoutTexts texts = readoutTexts(readout_mode, readout_i, readout_o, readout_cell, rgb, outside);
  const ViewWindow view = shownWindow();
  drawReadoutTexts(texts, outside ? readout_x : mouse_x_value, outside ? readout_y : mouse_y_value, view,
                   halfWidth(view.x_min, view.x_max), planePerPixel(view));
}

// After a region extraction the bottom left corner names the sub-matrix's size, in white on a black box:
// the corner lies half on the white margin and half on the matrix, which may be bright too.
void drawSubMatrixLabel() {
  char text[80];
  subMatrixLabel(submatrix_inputs, submatrix_outputs, text, sizeof text);
  if (text[0] == '\0') return;
  const ViewWindow view = shownWindow();
  const float pixel = planePerPixel(view);  // the main view is square: the same up as across
  void* const font = GLUT_BITMAP_HELVETICA_12;
  const float x = view.x_min + 6.0f * pixel, y = view.y_min + 6.0f * pixel;
  const int width = glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text));
  // Three pixels around the text: below the baseline the descent, above it the font's 12 pixels.
  const float box[4][2] = {{x - 3.0f * pixel, y - 4.0f * pixel},
                           {x + float(width + 3) * pixel, y - 4.0f * pixel},
                           {x + float(width + 3) * pixel, y + 12.0f * pixel},
                           {x - 3.0f * pixel, y + 12.0f * pixel}};
  glColor3f(0, 0, 0);
  drawPoints(GL_QUADS, box, 4, -0.99f);
  glColor3f(1, 1, 1);
  renderBitmapString(x, y, -1.0f, font, text);
}

// The value being typed, in the view's top left corner, white on black in front of everything.
void drawTypedPrompt() {
  char text[128];
  typedPrompt(typing, mode, typed_text, typed_refused, text, sizeof text);
  if (text[0] == '\0') return;
  const ViewWindow view = shownWindow();
  const float pixel = planePerPixel(view);
  void* const font = GLUT_BITMAP_HELVETICA_12;
  const float width = float(glutBitmapLength(font, (const unsigned char*)text) + 8) * pixel;
  // Below the solver's line while solve mode shows it there.
  const float left = view.x_min + 4.0f * pixel, top = view.y_max - (solve_mode == 1 ? 26.0f : 4.0f) * pixel;
  const float bottom = top - 18.0f * pixel;
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(left, bottom, -0.99f);
  glVertex3f(left + width, bottom, -0.99f);
  glVertex3f(left + width, top, -0.99f);
  glVertex3f(left, top, -0.99f);
  glEnd();
  glColor3f(1, 1, 1);
  drawOutline(left, left + width, bottom, top, -1.0f);
  renderBitmapString(left + 4.0f * pixel, bottom + 5.0f * pixel, -1.0f, font, text);
}

// The colour bar: one strip per channel, each level of its ramp from the bottom (level 0) to the top (255)
// in that channel's colour alone, and the values in data units at the bottom, the middle and the top, so
// the ranges, the gain, the exposure, gamma and the log display all show in it as they change.
void drawColourBar(float exposure) {
  if (colour_bar != 1) return;
  const ViewWindow view = shownWindow();
  const float pixel = planePerPixel(view);
  const ColourBarStrips strips = colourBarStrips(view.x_min, view.x_max, pixel);
  const float strip = strips.strip, left = strips.left, right = left + 3.0f * strip;
  const float bottom = view.y_min + 30.0f * pixel, top = view.y_max - 30.0f * pixel;
  const float step = (top - bottom) / 256.0f;
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  const bool diverging = signed_display == 1;
  glBegin(GL_QUADS);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) {
      if (diverging) {
        // One strip three wide: the diverging map from the most negative value (bottom) through zero to
        // the most positive (top).
        float rgb[3];
        signedColour(signedBarFraction(k), 0, rgb);
        glColor3f(rgb[0], rgb[1], rgb[2]);
      } else {
        const float v = float(ramps[c][k]) / 255.0f;
        glColor3f(c == 0 ? v : 0.0f, c == 1 ? v : 0.0f, c == 2 ? v : 0.0f);
      }
      const float x0 = left + float(c) * strip, y0 = bottom + float(k) * step;
      glVertex3f(x0, y0, -0.995f);
      glVertex3f(x0 + strip, y0, -0.995f);
      glVertex3f(x0 + strip, y0 + step, -0.995f);
      glVertex3f(x0, y0 + step, -0.995f);
    }
  glEnd();
  glColor3f(1, 1, 1);
  drawOutline(left, right, bottom, top, -1.0f);
  const BarScale scale = colourBarScale(mode, matrixRangeTop(), Tfactor, exposure, gamma_val);
  void* const font = GLUT_BITMAP_HELVETICA_10;
  // The written bar names levels 0, 128 and 255; the diverging one its ends, its quarters and zero.
  std::vector<std::pair<int, double>> labels;
  if (diverging) {
    for (int q = 0; q <= 4; ++q)
      labels.push_back({q * 64 - (q == 4), signedBarValue(q * 0.5 - 1.0, scale.top, displayDecades())});
  } else {
    for (int k : {0, 128, 255}) labels.push_back({k, barValue(k, scale.top, scale.gamma, displayDecades())});
  }
  for (const auto& label : labels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", label.second);
    const float width = float(glutBitmapLength(font, (const unsigned char*)text) + 4) * pixel;
    const float y = bottom + float(label.first) * step - 4.0f * pixel;
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(left - width - 2.0f * pixel, y - 2.0f * pixel, -0.99f);
    glVertex3f(left - pixel, y - 2.0f * pixel, -0.99f);
    glVertex3f(left - pixel, y + 10.0f * pixel, -0.99f);
    glVertex3f(left - width - 2.0f * pixel, y + 10.0f * pixel, -0.99f);
    glEnd();
    glColor3f(1, 1, 1);
    renderBitmapString(left - width, y, -1.0f, font, text);
  }
}

// In solve mode the top left corner gives the solver's iteration and relative residual.
void drawSolveLine() {
  if (solve_mode != 1) return;
  const std::string text = solveStatusLine();
  void* const font = GLUT_BITMAP_HELVETICA_12;
  const ViewWindow view = shownWindow();
  const float pixel = planePerPixel(view);
  // On a black strip, so the line reads over any part of the picture.
  const float width = float(glutBitmapLength(font, (const unsigned char*)text.c_str()) + 8) * pixel;
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(view.x_min, view.y_max - 22.0f * pixel, -0.99f);
  glVertex3f(view.x_min + width, view.y_max - 22.0f * pixel, -0.99f);
  glVertex3f(view.x_min + width, view.y_max, -0.99f);
  glVertex3f(view.x_min, view.y_max, -0.99f);
  glEnd();
  glColor3f(1, 1, 1);
  renderBitmapString(view.x_min + 4.0f * pixel, view.y_max - 16.0f * pixel, -1.0f, font, text.c_str());
}

void drawClickRectangle() {
  const float z = clickDepth(fade);
  glColor3f(1.0f - fade, 1.0f - fade, 0.0f);
  drawOutline(click_main_x_min, click_main_x_max, click_main_y_min, click_main_y_max, z);
}

void bindRampsAndShader() {
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_1D);
  glBindTexture(GL_TEXTURE_1D, RAMP_R_ID);
  glActiveTexture(GL_TEXTURE2);
  glEnable(GL_TEXTURE_1D);
  glBindTexture(GL_TEXTURE_1D, RAMP_G_ID);
  glActiveTexture(GL_TEXTURE3);
  glEnable(GL_TEXTURE_1D);
  glBindTexture(GL_TEXTURE_1D, RAMP_B_ID);
  glActiveTexture(GL_TEXTURE0);
  if (shader) {
    shader->Bind();
    shader->SetTextureUnitForSampler("RAMP_R", 1);
    shader->SetTextureUnitForSampler("RAMP_G", 2);
    shader->SetTextureUnitForSampler("RAMP_B", 3);
    shader->SetTextureUnitForSampler("IMG", 0);
  }
}

void unbindRampsAndShader() {
  glActiveTexture(GL_TEXTURE3);
  glDisable(GL_TEXTURE_1D);
  glActiveTexture(GL_TEXTURE2);
  glDisable(GL_TEXTURE_1D);
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_1D);
  if (shader) shader->Unbind();
}

// The matrix through the ramps and the shader; in the signed display its texels are already the colours of
// the diverging map, drawn as they are, past the ramps, as the images are.
void drawMatrix() {
  const bool through_ramps = signed_display == 0;
  if (through_ramps) bindRampsAndShader();
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);

  glColor3f(1, 1, 1);
  const ViewWindow view = shownWindow();
  const MatrixView matrix_view{view.x_min,
                               view.x_max,
                               view.y_min,
                               view.y_max,
                               glutGet(GLUT_WINDOW_WIDTH),
                               glutGet(GLUT_WINDOW_HEIGHT),
                               texture_max,
                               texture_max_rows};
  // The read-out takes the block of entries one screen pixel covers, as the tiles pool it: on each axis
  // the level where one texel is no wider than a pixel.
  tileLevelFor(matrix_view, &shown_matrix_level, &shown_matrix_row_level);
  drawMatrixTiles(TileStoreId::kMain, matrix_view, GL_LINEAR, GL_NEAREST);

  glDisable(GL_TEXTURE_2D);
  if (through_ramps) unbindRampsAndShader();
}

// The cells go to the GL in one batch: the same quads, corners and flat colours as one quad per
// begin/end, so every pixel comes out the same, for a fraction of the calls.
float drawCellGrid() {
  const CellGrid grid = modeGrid(mode);
  const std::size_t cells = std::size_t(grid.pixels());
  static std::vector<unsigned char> levels;
  static std::vector<float> vertices, colours;
  levels.resize(3 * cells);

  // Modes 4 and 5 show what the input and output views show.
  const float* shown_input = shownInputImage();
  const float* shown_output = shownResultImage();
  CellSources src{T,         shown_input, shown_output, col_count,
                  row_count, Tfactor,     gamma_val,    {red_show, green_show, blue_show}};
  src.exposure = modeExposure(mode, src);
  src.decades = displayDecades();
  if (!cellLevels(mode, src, levels.data())) return 1.0f;

  // The signed display colours each cell from its signed value, past the ramps.
  static std::vector<float> signed_rgb;
  if (signed_display) {
    signed_rgb.resize(3 * cells);
    signedCellColours(mode, src, signed_rgb.data());
  }
  const float c = cellSize(grid), z = cellDepth(mode);
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  // The image square's pixels at the current zoom: a zoomed grid shows its cells at full resolution.
  const int pixels = std::max(
      1, int(double(glutGet(GLUT_WINDOW_WIDTH)) * 2.0 * kImageHalfSide / double(main_x_max - main_x_min)));
  if (drawnAsTexture(grid, pixels)) {
    // The ramps' colours of the levels, as the quads would show them.
    for (std::size_t n = 0; n < 3 * cells; ++n)
      levels[n] =
          signed_display ? (unsigned char)std::lround(signed_rgb[n] * 255.0f) : ramps[n % 3][levels[n]];
    drawCellTexture(levels.data(), grid, pixels, z);
    drawGridSurround(grid, planePerPixel(shownWindow()));
    return src.exposure;
  }
  vertices.resize(12 * cells);
  colours.resize(12 * cells);
  for (int x = 0; x < grid.w; ++x)
    for (int y = 0; y < grid.h; ++y) {
      const int k = x * grid.h + y;
      float rgb[3];
      for (int ch = 0; ch < 3; ++ch)
        rgb[ch] = signed_display ? signed_rgb[3 * std::size_t(k) + ch]
                                 : float(ramps[ch][levels[k * 3 + ch]]) / 255.0f;
      float corners[4][2];
      cellQuad(x, y, c, corners, grid);
      for (int v = 0; v < 4; ++v) {
        float* p = &vertices[(std::size_t(k) * 4 + v) * 3];
        p[0] = corners[v][0];
        p[1] = corners[v][1];
        p[2] = z;
        std::copy(rgb, rgb + 3, &colours[(std::size_t(k) * 4 + v) * 3]);
      }
    }

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, vertices.data());
  glColorPointer(3, GL_FLOAT, 0, colours.data());
  glDrawArrays(GL_QUADS, 0, GLsizei(4 * cells));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  drawGridSurround(grid, planePerPixel(shownWindow()));
  return src.exposure;
}
}  // namespace

void renderScenemain() {
  beginWindowFrame(mainView);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  advanceCamera();
  glOrtho(main_x_min + x_shift, main_x_max + x_shift, main_y_min + y_shift, main_y_max + y_shift, 1.0, -1.0);

  // The values follow the mode, the counters and the images under a pointer that stays put.
  if (main_value == 1 && valid == 1 && readout_live == 1) updateReadout();
  if (main_value == 1 && (valid == 1 || readout_outside == 1)) drawReadoutBox();
  drawClickRectangle();
  drawSubMatrixLabel();
  drawSolveLine();
  drawTypedPrompt();

  updatescale();
  genRAMP();

  float exposure = 1.0f;
  if (mode == 1)
    drawMatrix();
  else
    exposure = drawCellGrid();
  drawColourBar(exposure);

  advanceStepping();
  endWindowFrame();
}
