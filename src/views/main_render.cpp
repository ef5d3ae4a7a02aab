#include "views/main_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/shader.h"
#include "render/shapes.h"
#include "render/text.h"
#include "render/window_frame.h"
#include "state/indices.h"
#include "state/state.h"
#include "views/animation.h"
#include "views/main_view.h"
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

ReadoutBox readoutBox(float mx, float my, float view_x_min, float view_x_max) {
  ReadoutBox box;
  const float s = (1.0f + view_x_max) * 0.5f + (1.0f + view_x_min) * -0.5f;  // half the visible width
  box.a = float(0.1 * s);
  box.b = float(0.2 * s);
  const float a = box.a, b = box.b;
  const float left = mx - a - 2.0f * b, right = mx - a;
  const float top = my + a + b, bottom = my + a;
  const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  std::copy(&corners[0][0], &corners[0][0] + 8, &box.corners[0][0]);
  box.text_x = float(double(mx - a) - 1.9 * double(b));
  box.text_y[0] = float(double(my + a + b / 3.0f) + 0.1 * double(b));
  box.text_y[1] = float(double(my + a + 2.0f * b / 3.0f) + 0.1 * double(b));
  box.text_y[2] = float(double(my + a) + 0.1 * double(b));
  return box;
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
void drawReadoutBox() {
  const ReadoutBox box = readoutBox(mouse_x_value, mouse_y_value, main_x_min, main_x_max);
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  for (const auto& p : box.corners) glVertex3f(p[0], p[1], -0.99f);
  glEnd();
  glColor3f(1, 1, 1);
  glBegin(GL_LINE_STRIP);
  for (const auto& p : box.corners) glVertex3f(p[0], p[1], -1.0f);
  glVertex3f(box.corners[0][0], box.corners[0][1], -1.0f);
  glEnd();

  const char* formats[3] = {"R: %.8g", "G: %.8g", "B: %.8g"};
  const float values[3] = {R_value, G_value, B_value};
  for (int ch = 0; ch < 3; ++ch) {
    char text[64];
    std::snprintf(text, sizeof text, formats[ch], double(values[ch]));
    renderBitmapString(box.text_x, box.text_y[ch], -1.0f, GLUT_BITMAP_HELVETICA_10, text);
  }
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
  glBindTexture(GL_TEXTURE_2D, T_Tex_ID);

  if (shader) {
    shader->Bind();
    shader->SetTextureUnitForSampler("RAMP_R", 1);
    shader->SetTextureUnitForSampler("RAMP_G", 2);
    shader->SetTextureUnitForSampler("RAMP_B", 3);
    shader->SetTextureUnitForSampler("IMG", 0);
  }

  glColor3f(1, 1, 1);
  drawTexturedImageSquare(texture_max, texture_max_rows);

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
  vertices.resize(12 * cells);
  colours.resize(12 * cells);

  // Modes 4 and 5 show what the input and output views show: in dual mode the dual image and the camera
  // light.
  const float* shown_input = dual_mode == 1 ? dual_image : input;
  const float* shown_output = dual_mode == 1 ? camera_light : output;
  const CellSources src{T,         shown_input, shown_output, col_count,
                        row_count, Tfactor,     gamma_val,    {red_show, green_show, blue_show}};
  if (!cellLevels(mode, src, levels.data())) return;

  const float c = cellSize(grid), z = cellDepth(mode);
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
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

  if (main_value == 1 && valid == 1) drawReadoutBox();
  drawClickRectangle();

  updatescale();
  genRAMP();

  if (mode == 1)
    drawMatrixThroughShader();
  else
    drawCellGrid();

  advanceStepping();
  endWindowFrame();
}
