/*
 * Holds the viewer's shared variables, gives them their defaults and converts between a gain and
 * its knob position. The grid sizes have constant initial values, so the reset that runs at load
 * time can already derive selections and region limits from them. setGridSizes then replaces the
 * sizes and moves what depends on them, while resetViewerState keeps the sizes in force and
 * derives the same values again. The knob functions work on a logarithmic rail whose start
 * position and start gain the reset writes as a matching pair.
 */
#include "state/state.h"

#include <algorithm>
#include <cmath>

#include "state/pattern_history.h"

float red_but_y, green_but_y, blue_but_y;

int W_in = kDefaultGridSide, H_in = kDefaultGridSide, N_in = kDefaultGridSide * kDefaultGridSide;
int W_out = kDefaultGridSide, H_out = kDefaultGridSide, N_out = kDefaultGridSide * kDefaultGridSide;

int T_channels = 3;
PixelOrder pixel_order_in = PixelOrder::xy, pixel_order_out = PixelOrder::xy;

void setGridSizes(int w_in, int h_in, int w_out, int h_out, int channels) {
  T_channels = channels;
  pixel_order_in = pixel_order_out = PixelOrder::xy;
  // The sizes are assigned first because the limits, sub-matrix counts and clamps below read the
  // new globals, not the arguments.
  W_in = w_in, H_in = h_in, N_in = w_in * h_in;
  W_out = w_out, H_out = h_out, N_out = w_out * h_out;
  input_x_max = W_in - 1, input_y_max = H_in - 1;
  output_x_max = W_out - 1, output_y_max = H_out - 1;
  submatrix_inputs = N_in, submatrix_outputs = N_out;
  // The whole grid as a region: for a 16 × 12 input grid this is first cell (0, 0), height 12, 192
  // pixels and offset 0.
  extracted_inputs = {0, 0, H_in, N_in, 0}, extracted_outputs = {0, 0, H_out, N_out, 0};
  // Keeps both selections valid indices: with 16 × 12 inputs a col_count of 1000 becomes 191. This
  // only lowers them, so going back to a larger grid leaves 191 until a reset.
  col_count = std::min(col_count, N_in - 1), row_count = std::min(row_count, N_out - 1);
}

// The reset leaves the window ids and the shader alone, as it does the buffer pointers and texture
// names further down, so these carry their own initial values. A variable defined without one gets
// its default from resetViewerState and needs a line there.
int mainWindow = 0, mainView = 0, subWindow1 = 0, subWindow2 = 0, subWindow3 = 0, panel = 0;
GLSLProgram* shader = nullptr;

float main_x_min, main_x_max, main_y_min, main_y_max;
float target_main_x_min, target_main_x_max, target_main_y_min, target_main_y_max;
int animation;
float fade;
float x_shift, y_shift;
int move_window;
float click_main_x_min, click_main_x_max, click_main_y_min, click_main_y_max;
int click_window;
int view_select;
float view_select_x_min, view_select_x_max, view_select_y_min, view_select_y_max;

int window_selected;
int mouse_x_down, mouse_y_down;
int mouse_down;
int right_click;
float x_down, y_down;
float x_up, y_up;

int mode;
int col_count, row_count;
int col_forward, col_backward, row_forward, row_backward;
int input_x_min, input_x_max, input_y_min, input_y_max;
int output_x_min, output_x_max, output_y_min, output_y_max;
float light_select_x_min, light_select_x_max, light_select_y_min, light_select_y_max;
float output_select_x_min, output_select_x_max, output_select_y_min, output_select_y_max;
int lock_select;
float texture_max, texture_max_rows;

int paint_light;
int dual_mode;
int solve_mode;
int live_solve;
float current_light_color[3];
float red_but_x, green_but_x, blue_but_x;
int red_but_click, green_but_click, blue_but_click;
float light_radius;
int square_brush;
float brush_but_x;
int brush_but_click;

int red_show, green_show, blue_show;
int blink_mode;
int uniform_scale;
float red_scale_bot, green_scale_bot, blue_scale_bot;
float red_scale_top, green_scale_top, blue_scale_top;
int red_scale_bot_down, red_scale_top_down, green_scale_bot_down, green_scale_top_down, blue_scale_bot_down,
    blue_scale_top_down;
int red_bot, red_top, green_bot, green_top, blue_bot, blue_top;
int linear;
float gamma_val;
int exposure_auto;
int exposure_steps;
int log_display;
int log_decades;
int signed_display;
int colour_bar;

int pan_drag;
float pan_from_x_min, pan_from_x_max, pan_from_y_min, pan_from_y_max;
float scale_factor;
int scale_factor_down;
float Tfactor;
float maxTvalue;

// Null until allocateBuffers runs and again after releaseBuffers, which can pass null pointers to
// free without effect.
float* input = nullptr;
float* input_pattern = nullptr;
float* input_mask = nullptr;
float* T = nullptr;
// Points to the same memory as T until separateDisplayedMatrix gives it a buffer, so it may be
// freed on its own only while it differs from T.
float* outputT = nullptr;
float* output = nullptr;
unsigned char *RAMP_R = nullptr, *RAMP_G = nullptr, *RAMP_B = nullptr;
unsigned int RAMP_R_ID = 0, RAMP_G_ID = 0, RAMP_B_ID = 0;
float* camera_light = nullptr;
float* dual_image = nullptr;

int relight_pending;

int main_value;
int valid;
float R_value, G_value, B_value;
float mouse_x_value, mouse_y_value;
int readout_mode, readout_i, readout_o, readout_cell;
int readout_live;
long submatrix_inputs, submatrix_outputs;
ExtractedRegion extracted_inputs, extracted_outputs;
int typing;
char typed_text[kTypedTextSize];
int typed_refused;
int readout_outside;
float readout_x, readout_y;
SmallViewZoom input_zoom, output_zoom;
int small_pan_type;
float small_pan_x, small_pan_y;
SmallViewZoom small_pan_from;
int small_probe_type;
int small_probe_x, small_probe_y;

// Grid sizes, T_channels and the pixel orders survive a reset. Whatever depends on the sizes is
// worked out from their present values, so this can run before or after setGridSizes.
void resetViewerState() {
  main_x_min = -1, main_x_max = 1, main_y_min = -1, main_y_max = 1;
  target_main_x_min = -1, target_main_x_max = 1, target_main_y_min = -1, target_main_y_max = 1;
  animation = 100;
  fade = 0;
  x_shift = 0, y_shift = 0;
  move_window = 0;
  click_main_x_min = -1, click_main_x_max = 1, click_main_y_min = -1, click_main_y_max = 1;
  click_window = 0;
  view_select = 0;
  view_select_x_min = -1, view_select_x_max = 1, view_select_y_min = -1, view_select_y_max = 1;

  window_selected = 0;
  mouse_x_down = 0, mouse_y_down = 0;
  mouse_down = 0;
  right_click = 0;
  x_down = 0, y_down = 0;
  x_up = 0, y_up = 0;

  mode = 1;
  // Pixel 1000 of a 64 × 64 grid is column 15, row 40, since 15 × 64 + 40 = 1000; a smaller grid
  // starts on its last pixel instead.
  col_count = std::min(1000, N_in - 1), row_count = std::min(1000, N_out - 1);  // 1000 on 64 × 64 grids
  col_forward = 0, col_backward = 0, row_forward = 0, row_backward = 0;
  input_x_min = 0, input_y_min = 0;
  output_x_min = 0, output_y_min = 0;
  const float half = float(kImageHalfSide);  // both regions' outlines start on the image square
  light_select_x_min = -half, light_select_x_max = half, light_select_y_min = -half,
  light_select_y_max = half;
  output_select_x_min = -half, output_select_x_max = half, output_select_y_min = -half,
  output_select_y_max = half;
  lock_select = 0;
  // The texture fractions, pixel counts and extracted regions describe one shown part and have to
  // change together. outputT is not switched back here; shareDisplayedMatrix does that.
  texture_max = texture_max_rows = 1.0f;
  submatrix_inputs = N_in, submatrix_outputs = N_out;
  extracted_inputs = {0, 0, H_in, N_in, 0}, extracted_outputs = {0, 0, H_out, N_out, 0};

  paint_light = 1;
  dual_mode = 0;
  solve_mode = 0;
  live_solve = 0;
  current_light_color[0] = current_light_color[1] = current_light_color[2] = 1.0f;
  red_but_x = 0, green_but_x = 0, blue_but_x = 0;
  red_but_click = 0, green_but_click = 0, blue_but_click = 0;
  light_radius = 3.0f;
  square_brush = 0;
  brush_but_x = 0;
  brush_but_click = 0;

  red_show = 1, green_show = 1, blue_show = 1;
  blink_mode = 0;
  uniform_scale = 1;
  // The handles start at the two ends of the rail, which corresponds to the full ramp range 0 to
  // 255 set below; changing one pair of defaults means changing the other.
  red_scale_bot = green_scale_bot = blue_scale_bot = -0.9f;
  red_scale_top = green_scale_top = blue_scale_top = -0.42f;
  red_scale_bot_down = red_scale_top_down = green_scale_bot_down = green_scale_top_down =
      blue_scale_bot_down = blue_scale_top_down = 0;
  red_bot = 0, red_top = 255, green_bot = 0, green_top = 255, blue_bot = 0, blue_top = 255;
  linear = 1;
  gamma_val = 1.0f;
  exposure_auto = 0;
  exposure_steps = 0;
  log_display = 0;
  log_decades = kDefaultLogDecades;
  signed_display = 0;
  colour_bar = 0;

  pan_drag = 0;
  pan_from_x_min = -1, pan_from_x_max = 1, pan_from_y_min = -1, pan_from_y_max = 1;
  // Knob position and Tfactor express the same gain, so these two defaults must agree:
  // gainForKnob(-0.58f) gives 1000.
  scale_factor = kGainKnobStart;
  scale_factor_down = 0;
  Tfactor = 1000.0f;
  maxTvalue = 0;

  main_value = 0;
  relight_pending = 0;
  pattern_history.clear();
  camera_light_history.clear();
  target_history.clear();
  valid = 1;
  R_value = 0, G_value = 0, B_value = 0;
  mouse_x_value = 0, mouse_y_value = 0;
  readout_mode = 1, readout_i = 0, readout_o = 0, readout_cell = 0;
  readout_live = 0;
  readout_outside = 0;
  typing = kTypingNothing;
  // A terminator in the first byte is enough to empty the text; the bytes after it keep their old
  // contents.
  typed_text[0] = '\0';
  typed_refused = 0;
  readout_x = readout_y = 0;
  input_zoom = output_zoom = small_pan_from = SmallViewZoom{0, 0.0f, 0.0f};
  small_pan_type = 0;
  small_pan_x = small_pan_y = 0;
  small_probe_type = 0;
  small_probe_x = small_probe_y = 0;

  // The load-time initialiser's derived defaults, in single precision and in this order.
  red_but_y = color_box_y_max - button_height;
  // The three rows come out at about 0.193, 0.1065 and 0.02. With a half height of 0.02, the outer
  // knobs end flush with the swatch box, which spans 0 to 0.213.
  green_but_y = (color_box_y_max + color_box_y_min) * 0.5f;
  blue_but_y = button_height + color_box_y_min;
  // Upper limits are inclusive, so with the zero minimums set above each region covers its whole
  // grid, 0 to 63 on a side of 64.
  input_x_max = W_in - 1, input_y_max = H_in - 1;
  output_x_max = W_out - 1, output_y_max = H_out - 1;
}

namespace {
// Runs before main, so every variable holds its default before start-up reads it.
struct LoadTimeDefaults {
  LoadTimeDefaults() { resetViewerState(); }
} load_time_defaults;
}  // namespace

namespace {
// Bottom and length of the rail, in double: its top is -0.9 + 0.48 = -0.42, where the reset also
// puts the upper range handles.
constexpr double kKnobBottom = -0.9, kKnobRail = 0.48;
}  // namespace

float gainForKnob(float knob_y) {
  const double decades = double(kGainHighDecade - kGainLowDecade);
  // Halfway up the rail, at -0.66, the fraction is 0.24 / 0.48 = 0.5 and the exponent -3 + 0.5 × 9
  // = 1.5, a gain of about 31.6. Nothing clamps knob_y, so a position off the rail gives a gain
  // beyond the end decades.
  const double exponent = double(kGainLowDecade) + (double(knob_y) - kKnobBottom) / kKnobRail * decades;
  // A float such as -0.58f is not exactly -0.58, so the raw exponent misses 3 by a tiny amount;
  // rounding removes that error.
  return float(std::pow(10.0, std::round(exponent * 1000.0) / 1000.0));
}

float knobForGain(double gain) {
  const double lo = double(kGainLowDecade), hi = double(kGainHighDecade);
  // Zero, negative and NaN gains fail the comparison and go to the bottom of the rail without
  // reaching log10. Too large a gain stops at the top: 1e7 has exponent 7, clamped to 6, which
  // gives -0.42.
  const double exponent = gain > 0.0 ? std::clamp(std::log10(gain), lo, hi) : lo;
  // A gain of 1000 gives (3 + 3) / 9 × 0.48 - 0.9 = -0.58. The way back through gainForKnob is
  // exact only to its rounded exponent: 2500 returns as about 2500.3, so a precise gain has to be
  // kept beside the knob position.
  return float(kKnobBottom + (exponent - lo) / (hi - lo) * kKnobRail);
}
