// The viewer state: every program-wide variable of ltview, with its default.
//
// All state sits here, grouped by concern; every other file reads and writes it from here. Start-up fills
// the buffers and creates the windows, the GLUT callbacks change the variables, the renderers read them on
// every frame. There is one thread, so nothing is locked.
//
// resetViewerState() restores every default (tests call it between cases); it does not touch the buffers.
#pragma once

#include "state/indices.h"  // PixelOrder

class GLSLProgram;

// --- Fixed settings: never changed at run time ---------------------------------------------------------
constexpr int app_width = 800;     // layout width; the top-level window is app_width + 10 wide
constexpr int app_height = 472;    // layout height
constexpr float roundness = 1.0f;  // a cell is in the round brush when radius² × roundness ≥ dx² + dy²
// Half the side of the image square, where every view draws its image: -0.95 .. 0.95 on both axes of a
// view's normalised coordinates. Edges and tests written in double use it as it is, float drawing uses
// float(kImageHalfSide), which is 0.95f.
constexpr double kImageHalfSide = 0.95;
static_assert(float(kImageHalfSide) == 0.95f, "the image square's float edge is the literal 0.95f");
constexpr float color_box_x_min = -0.95f;
constexpr float color_box_x_max = -0.35f;
constexpr float color_box_y_min = 0.0f;
constexpr float color_box_y_max = 0.213f;
constexpr float button_width = 0.05f;   // half width of a slider knob or range handle
constexpr float button_height = 0.02f;  // half height of a slider knob or range handle
constexpr float but_left_limit = -0.27f;
constexpr float but_right_limit = 0.9f;
constexpr float brush_but_y = -0.17f;
// Colour slider rows, computed by the load-time initialiser from the swatch box.
extern float red_but_y, green_but_y, blue_but_y;

// --- Grid sizes: set once at start-up, before the buffers are allocated -------------------------------
// The input (projector) grid is W_in columns × H_in rows, N_in pixels; the output (camera) grid W_out ×
// H_out, N_out pixels. In each grid pixel k = x × H + y for column x and row y. T(i, o, c) sits at
// (i × N_out + o) × T_channels + c: a colour matrix holds 3 channels, a grey one 1 (every channel reads
// it, c counts as 0). Both grids are 64 × 64 until setGridSizes says otherwise.
constexpr int kDefaultGridSide = 64;  // the side of both grids when nothing says otherwise (text files)
extern int W_in, H_in, N_in;
extern int W_out, H_out, N_out;
// Sets both grids (every side ≥ 1), the pixel counts that follow and the channels of T (3 or 1). Nothing
// checks the product here: start-up checks the sizes against memory and the texture limit before it
// allocates.
void setGridSizes(int w_in, int h_in, int w_out, int h_out, int channels = 3);
// The channels T holds: 3 for colour, 1 for grey. Set by the load with the grid sizes.
extern int T_channels;
// How the user's files count each grid's pixels (state/indices.h): xy unless the matrix was read in
// image order; masks, pattern and target files, saves, typed indices and the read-out follow it. The load
// sets them after the grid sizes; setGridSizes puts both back to xy.
extern PixelOrder pixel_order_in, pixel_order_out;
inline long matrixElements() { return long(N_in) * long(N_out); }     // elements of one channel matrix
inline long matrixFloats() { return T_channels * matrixElements(); }  // floats of T and outputT
// Where T(i, o, c) sits in T (and in outputT, with its own output count when it holds a sub-matrix).
inline long matrixIndex(long i, long o, int c, long n_out = N_out) {
  return (i * n_out + o) * T_channels + (T_channels == 3 ? c : 0);
}
inline long imageFloatsIn() { return 3L * N_in; }                  // floats of input
inline long imageFloatsOut() { return 3L * N_out; }                // floats of output
constexpr int kSmallTexSide = 256;                                 // most texels a side of the overview
constexpr int kSmallTexBytes = kSmallTexSide * kSmallTexSide * 3;  // bytes of the overview texture

// --- Windows and shader: written once by start-up ----------------------------------------------------
extern int mainWindow, mainView, subWindow1, subWindow2, subWindow3, panel;
extern GLSLProgram* shader;

// --- Main-view camera -----------------------------------------------------------------------------------
extern float main_x_min, main_x_max, main_y_min, main_y_max;  // visible window
extern float target_main_x_min, target_main_x_max, target_main_y_min, target_main_y_max;
extern int animation;           // easing weight
extern float fade;              // click rectangle fade, eased towards 1
extern float x_shift, y_shift;  // pending pan while the overview is Shift-dragged
extern int move_window;
extern float click_main_x_min, click_main_x_max, click_main_y_min, click_main_y_max;
extern int click_window;
extern int view_select;
// 1 while a Shift drag that began in the main view pans it live; the visible window at its press.
extern int pan_drag;
extern float pan_from_x_min, pan_from_x_max, pan_from_y_min, pan_from_y_max;
extern float view_select_x_min, view_select_x_max, view_select_y_min, view_select_y_max;

// --- Pointer and drag state -----------------------------------------------------------------------------
extern int window_selected;  // window type of the last press, 0 before any
extern int mouse_x_down, mouse_y_down;
extern int mouse_down;
extern int right_click;
extern float x_down, y_down;
extern float x_up, y_up;

// --- View mode and selections ---------------------------------------------------------------------------
extern int mode;  // 1 Light Transport, 2 Columns, 3 Rows, 4 Input, 5 Output
extern int col_count, row_count;
extern int col_forward, col_backward, row_forward, row_backward;
extern int input_x_min, input_x_max, input_y_min, input_y_max;
extern int output_x_min, output_x_max, output_y_min, output_y_max;
extern float light_select_x_min, light_select_x_max, light_select_y_min, light_select_y_max;
extern float output_select_x_min, output_select_x_max, output_select_y_min, output_select_y_max;
extern int lock_select;  // "Bind Selection"
// The fraction of the matrix texture's columns (input pixels) and rows (output pixels) the views show:
// 1 for the whole matrix, less after an extraction.
extern float texture_max, texture_max_rows;
// Input and output pixels of the shown sub-matrix, set by the region extraction (N_in and N_out: the whole
// matrix).
extern long submatrix_inputs, submatrix_outputs;
// Where the shown sub-matrix came from, per axis: the region's first cell (x_min, y_min), its rows and
// pixel count, and the offset of its first pixel among the displayed columns (rows). The whole grid, at
// offset 0, until an extraction.
struct ExtractedRegion {
  long x_min, y_min, height, pixels, offset;
};
extern ExtractedRegion extracted_inputs, extracted_outputs;

// --- Painting -------------------------------------------------------------------------------------------
extern int paint_light;  // 1 "Paint Input", 0 "Select Region"
// 1 while the output view is the canvas for the camera light and the input view shows the dual image.
extern int dual_mode;
// 1 while the output view is the canvas for a target image and the solver finds the pattern that gives it.
extern int solve_mode;
// 1 when the end of every stroke on the target starts the solver ('a').
extern int live_solve;
extern float current_light_color[3];
extern float red_but_x, green_but_x, blue_but_x;
extern int red_but_click, green_but_click, blue_but_click;
extern float light_radius;
extern int square_brush;
extern float brush_but_x;
extern int brush_but_click;
extern int relight_pending;  // a stroke changed the input since the last relight

// --- Display and ramps ----------------------------------------------------------------------------------
extern int red_show, green_show, blue_show;
extern int blink_mode;     // "Exclusion"
extern int uniform_scale;  // "Fixed Ratio"
extern float red_scale_bot, green_scale_bot, blue_scale_bot;
extern float red_scale_top, green_scale_top, blue_scale_top;
extern int red_scale_bot_down, red_scale_top_down, green_scale_bot_down, green_scale_top_down,
    blue_scale_bot_down, blue_scale_top_down;
extern int red_bot, red_top, green_bot, green_top, blue_bot, blue_top;
extern int linear;  // "Gamma" switch: 1 linear
extern float gamma_val;
// The images' exposure (render/exposure.h): 1 automatic, 0 the written display; and the halvings (< 0)
// or doublings (> 0) by hand from there.
extern int exposure_auto;
extern int exposure_steps;
// The log display of the matrix and the images: on (1) or off, and the decades below the top of the range
// it spans.
extern int log_display;
extern int log_decades;
// 1 while the signed display shows the images and the cell modes in a diverging map (display_map.h).
extern int signed_display;
// 1 while the colour bar shows beside the main view's right edge.
extern int colour_bar;
constexpr int kDefaultLogDecades = 4;                   // the decades at start
constexpr int kMinLogDecades = 1, kMaxLogDecades = 12;  // the fewest and the most the keys reach

// --- Gain -----------------------------------------------------------------------------------------------
extern float scale_factor;
extern int scale_factor_down;
extern float Tfactor;
extern float maxTvalue;
// The gain knob is logarithmic: 10^kGainLowDecade at the bottom of its rail (-0.9), 10^kGainHighDecade at
// the top (-0.42), and it starts at kGainKnobStart, where the gain is the start-up gain 1000 exactly.
constexpr int kGainLowDecade = -3, kGainHighDecade = 6;
constexpr float kGainKnobStart = -0.58f;
// The gain for a gain knob at y: 10 to the power of the rail's fraction across the decades, the exponent
// rounded to a thousandth of a decade (so that the start and the ends are exact powers of ten), as float.
float gainForKnob(float knob_y);
// The knob position for a gain (clamped to the rail's range): the inverse of gainForKnob.
float knobForGain(double gain);

// --- Data buffers and texture names ---------------------------------------------------------------------
extern float* input;  // 3·N_in floats, RGB by input pixel index: input_pattern × the mask
// The painted pattern before the mask, 3·N_in floats like input: what the brush, a restore and a pattern
// file set, and what a saved -pattern.npy holds, so a reload multiplies by the mask once.
extern float* input_pattern;
extern float* input_mask;  // N_in floats
// T may be a read-only mapping of the data file: nothing writes into it.
extern float* T;        // T_channels·N_in·N_out floats, input-major: T(i, o, c) at matrixIndex
extern float* outputT;  // the displayed matrix, same layout
extern float* output;   // 3·N_out floats
extern unsigned char *RAMP_R, *RAMP_G, *RAMP_B;  // 256 bytes each
extern unsigned int RAMP_R_ID, RAMP_G_ID, RAMP_B_ID;
// Dual relighting: the light painted on the camera's pixels and the projector's view of the scene under it.
extern float* camera_light;  // 3·N_out floats, RGB by camera pixel index
extern float* dual_image;    // 3·N_in floats, RGB by projector pixel index

// --- Value read-out -------------------------------------------------------------------------------------
extern int main_value;
extern int valid;
extern float R_value, G_value, B_value;
extern float mouse_x_value, mouse_y_value;
// What the box names besides the values: the mode they were read in, in mode 1 the displayed matrix's
// column (input pixel) and row (output pixel), in modes 2 to 5 the pixel index of the cell.
extern int readout_mode, readout_i, readout_o, readout_cell;
// 1 once a probe has put the pointer on the image square: from then on every frame reads the values anew
// at the stored position, so a mode switch or a column step shows at once without moving the pointer.
extern int readout_live;
// 1 when the pointer of the last probe was over empty space: beyond the image square, or where a grid
// that is not square leaves the square empty. The box then says "outside" at readout_x, readout_y.
extern int readout_outside;
extern float readout_x, readout_y;

// --- The input and output views' zoom and read-out (views/small_view_zoom.h) ------------------------------
// A view shows its plane around (x, y) at 2^steps times, the whole plane at steps 0 (centre 0, 0).
struct SmallViewZoom {
  int steps;
  float x, y;
};
extern SmallViewZoom input_zoom, output_zoom;
// The view a Shift + drag pans (0 none), with the normalised press point and the zoom at the press.
extern int small_pan_type;
extern float small_pan_x, small_pan_y;
extern SmallViewZoom small_pan_from;
// The small view the pointer is over for the read-out (0 none) and the window pixel it is at.
extern int small_probe_type;
extern int small_probe_x, small_probe_y;

// --- Typed values -----------------------------------------------------------------------------------------
// While a value is typed every key goes to it (Enter ends it, Escape drops it): a gain for the matrix, or the
// column, row or entry to go to.
enum TypedField { kTypingNothing = 0, kTypingGain = 1, kTypingGoTo = 2 };
extern int typing;
constexpr int kTypedTextSize = 40;
extern char typed_text[kTypedTextSize];  // what has been typed, NUL-terminated
extern int typed_refused;                // 1 when Enter found the text unusable: it stays to be mended

// Restores every variable above to its default, the derived ones included. Buffer pointers, window ids,
// texture names and the shader pointer are left alone: they belong to whoever created them.
void resetViewerState();
