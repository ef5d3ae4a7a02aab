#include "views/main_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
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

float matrixCellValue(float gain, float t) { return std::min(gain * t, 1.0f); }

CellGrid modeGrid(int mode) { return mode == 2 || mode == 5 ? outputGrid() : inputGrid(); }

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
          level = gammaLevel(matrixCellValue(src.gain, src.matrix[(col * n_out + k) * 3 + ch]), src.gamma);
          break;
        case 3:
          level = gammaLevel(matrixCellValue(src.gain, src.matrix[(k * n_out + row) * 3 + ch]), src.gamma);
          break;
        // An image pixel that is NaN or infinite shows black, as in the small views, never white.
        case 4: {
          const float v = float(src.shows[ch]) * src.input[k * 3 + ch];
          level = std::isfinite(v) ? linearLevel(v) : 0;
          break;
        }
        case 5: {
          const float v = src.output[k * 3 + ch];
          level = std::isfinite(v) ? gammaLevel(v, src.gamma) : 0;
          break;
        }
      }
      levels[k * 3 + ch] = (unsigned char)level;
    }
  return true;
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

ReadoutTexts readoutTexts(int mode, int i, int o, int cell, const float rgb[3], bool whole_matrix) {
  ReadoutTexts t{};
  if (mode == 1 && whole_matrix) {
    t.position_lines = 2;
    std::snprintf(t.position[0], sizeof t.position[0], "i: %d (%d, %d)", i, i / H_in, i % H_in);
    std::snprintf(t.position[1], sizeof t.position[1], "o: %d (%d, %d)", o, o / H_out, o % H_out);
  } else if (mode == 1) {
    // A sub-matrix packs the two regions into its corner: its columns and rows are not grid pixels.
    t.position_lines = 2;
    std::snprintf(t.position[0], sizeof t.position[0], "column: %d", i);
    std::snprintf(t.position[1], sizeof t.position[1], "row: %d", o);
  } else {
    t.position_lines = 1;
    const int h = modeGrid(mode).h;
    std::snprintf(t.position[0], sizeof t.position[0], "cell: %d (%d, %d)", cell, cell / h, cell % h);
  }
  const char* formats[3] = {"R: %.8g", "G: %.8g", "B: %.8g"};
  for (int ch = 0; ch < 3; ++ch)
    std::snprintf(t.values[ch], sizeof t.values[ch], formats[ch], double(rgb[ch]));
  return t;
}

void subMatrixLabel(long inputs, long outputs, char* text, int size) {
  text[0] = '\0';
  if (inputs == N_in && outputs == N_out) return;
  std::snprintf(text, std::size_t(size), "%ld \xD7 %ld of %d \xD7 %d", inputs, outputs, N_in, N_out);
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
  const ReadoutTexts texts =
      readoutTexts(readout_mode, readout_i, readout_o, readout_cell, rgb, texture_max >= 1.0f);
  void* const font = GLUT_BITMAP_HELVETICA_10;
  int longest = 0;
  for (int line = 0; line < texts.position_lines; ++line)
    longest = std::max(longest, glutBitmapLength(font, (const unsigned char*)texts.position[line]));
  for (const auto& value : texts.values)
    longest = std::max(longest, glutBitmapLength(font, (const unsigned char*)value));

  const ViewWindow view = shownWindow();
  const float b = placeReadoutBox(0, 0, view, 0, 0).b;
  // The texts start 0.1 b from the left edge; the same margin on the right, and a pixel for the outline.
  const float width = float(longest + 1) * planePerPixel(view) + 0.2f * b;
  const ReadoutBox box = placeReadoutBox(mouse_x_value, mouse_y_value, view, texts.position_lines, width);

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

// After a region extraction the bottom left corner names the sub-matrix's size.
void drawSubMatrixLabel() {
  char text[80];
  subMatrixLabel(submatrix_inputs, submatrix_outputs, text, sizeof text);
  if (text[0] == '\0') return;
  const ViewWindow view = shownWindow();
  const float margin = 6.0f * planePerPixel(view);
  glColor3f(1, 1, 1);
  renderBitmapString(view.x_min + margin, view.y_min + margin, -1.0f, GLUT_BITMAP_HELVETICA_12, text);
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

void drawMatrixThroughShader() {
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
  glEnable(GL_TEXTURE_2D);
  if (shader) {
    shader->Bind();
    shader->SetTextureUnitForSampler("RAMP_R", 1);
    shader->SetTextureUnitForSampler("RAMP_G", 2);
    shader->SetTextureUnitForSampler("RAMP_B", 3);
    shader->SetTextureUnitForSampler("IMG", 0);
  }

  glColor3f(1, 1, 1);
  const ViewWindow view = shownWindow();
  drawMatrixTiles(TileStoreId::kMain,
                  {view.x_min, view.x_max, view.y_min, view.y_max, glutGet(GLUT_WINDOW_WIDTH),
                   glutGet(GLUT_WINDOW_HEIGHT), texture_max, texture_max_rows},
                  GL_LINEAR, GL_NEAREST);

  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE3);
  glDisable(GL_TEXTURE_1D);
  glActiveTexture(GL_TEXTURE2);
  glDisable(GL_TEXTURE_1D);
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_1D);
  if (shader) shader->Unbind();
}

// The cells go to the GL in one batch: the same quads, corners and flat colours as one quad per
// begin/end, so every pixel comes out the same, for a fraction of the calls.
void drawCellGrid() {
  const CellGrid grid = modeGrid(mode);
  const std::size_t cells = std::size_t(grid.pixels());
  static std::vector<unsigned char> levels;
  static std::vector<float> vertices, colours;
  levels.resize(3 * cells);

  // Modes 4 and 5 show what the input and output views show.
  const float* shown_input = shownInputImage();
  const float* shown_output = shownResultImage();
  const CellSources src{T,         shown_input, shown_output, col_count,
                        row_count, Tfactor,     gamma_val,    {red_show, green_show, blue_show}};
  if (!cellLevels(mode, src, levels.data())) return;

  const float c = cellSize(grid), z = cellDepth(mode);
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  // The image square's pixels at the current zoom: a zoomed grid shows its cells at full resolution.
  const int pixels = std::max(
      1, int(double(glutGet(GLUT_WINDOW_WIDTH)) * 2.0 * kImageHalfSide / double(main_x_max - main_x_min)));
  if (drawnAsTexture(grid, pixels)) {
    // The ramps' colours of the levels, as the quads would show them.
    for (std::size_t n = 0; n < 3 * cells; ++n) levels[n] = ramps[n % 3][levels[n]];
    drawCellTexture(levels.data(), grid, pixels, z);
    return;
  }
  vertices.resize(12 * cells);
  colours.resize(12 * cells);
  for (int x = 0; x < grid.w; ++x)
    for (int y = 0; y < grid.h; ++y) {
      const int k = x * grid.h + y;
      float rgb[3];
      for (int ch = 0; ch < 3; ++ch) rgb[ch] = float(ramps[ch][levels[k * 3 + ch]]) / 255.0f;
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
  if (main_value == 1 && valid == 1) drawReadoutBox();
  drawClickRectangle();
  drawSubMatrixLabel();
  drawSolveLine();

  updatescale();
  genRAMP();

  if (mode == 1)
    drawMatrixThroughShader();
  else
    drawCellGrid();

  advanceStepping();
  endWindowFrame();
}
