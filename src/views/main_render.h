// The main view's frame: camera step, overlays, ramps, the image of the current mode, column/row stepping.
//
// The arithmetic of the frame (cell levels, cell corners, the read-out box, the click rectangle's depth,
// the counters' stepping) is plain functions below; renderScenemain draws with them.
#pragma once

#include "state/state.h"
#include "views/view_draw.h"  // the cells' geometry, shared with the small views

// Level of a cell value with the display gamma (modes 2, 3, 5): p = pow(v, gamma) in double, rounded to
// float, then floor(min(255 × p, 255)). A negative value or NaN, which has no level, gives 0.
int gammaLevel(float v, float gamma);
// Level of a cell value without gamma (mode 4): floor(min(255 × v, 255)); negative or NaN gives 0.
int linearLevel(float v);
// The value a matrix cell shows before its gamma (modes 2, 3): min(gain × t × exposure, 1).
float matrixCellValue(float gain, float t, float exposure = 1.0f);

// What the cell grid of modes 2 to 5 is computed from.
struct CellSources {
  const float* matrix;  // T, T_channels·N_in·N_out floats
  const float* input;   // 3·N_in floats
  const float* output;  // 3·N_out floats
  int col_count, row_count;
  float gain, gamma;
  int shows[3];
  float exposure = 1.0f;  // the shown image's exposure scale, after the gain (render/exposure.h)
  int decades = 0;        // above 0: the log display over that many decades below 1, gamma aside
};
// The exposure scale of the image a mode shows (2 to 5), its values after the gain; 1 in other modes.
float modeExposure(int mode, const CellSources& src);
// Writes levels[3k + ch] for every pixel k = x × H + y of the grid of the given mode (2 to 5); a NaN or
// infinite image pixel (modes 4, 5) gets level 0. Returns false and writes nothing for any other mode.
bool cellLevels(int mode, const CellSources& src, unsigned char* levels);

// The signed display's colours of the cells of a mode (2 to 5): colours[3k + ch] for pixel k, from the
// mean of the cell's shown channels after gain and exposure (display_map.h).
void signedCellColours(int mode, const CellSources& src, float* colours);

// Where the colour bar's three strips go across the main view: in the margin right of the image square,
// a pixel clear of it, each strip as wide as the margin allows (at most 5 pixels, 3 at the default size),
// so the bar covers no entry; where the view shows less than 5 pixels of that margin (zoomed in), along
// the view's right edge as before, 5 pixels each. `pixel` is the plane's width of one window pixel.
struct ColourBarStrips {
  float left, strip;  // plane x of the first strip's left edge, one strip's width
};
ColourBarStrips colourBarStrips(float view_x_min, float view_x_max, float pixel);

// The colour bar's scale for the picture a mode shows: the value in data units at ramp level 255 (mode 1:
// the matrix maximum over the gain; modes 2 and 3: 1 over gain and exposure; modes 4 and 5: 1 over the
// exposure) and the gamma the levels went through (gamma_val in modes 2, 3 and 5, else 1).
struct BarScale {
  double top, gamma;
};
BarScale colourBarScale(int mode, float max_value, float gain, float exposure, float gamma);

// Depth of the cells of a mode: 0 for mode 4, -0.5 for modes 2, 3 and 5.
float cellDepth(int mode);

// The value read-out box beside the pointer (mx, my), sized from the visible window's width: b is a tenth
// of that width, a a twentieth; each text line is b / 3 high.
struct ReadoutBox {
  float a, b;           // the gap to the pointer and the height of the three value lines
  float corners[4][2];  // fill and outline, in drawing order: top left, top right, bottom right, bottom left
  float text_x;         // left of every text
  float text_y[3];      // baselines of the R, G and B texts (G on top, then R, then B at the bottom)
  float position_y[2];  // baselines of the position lines above them, top line first
};
// The box with only its three value lines, 2b wide, in its place up and to the left of the pointer.
ReadoutBox readoutBox(float mx, float my, float view_x_min, float view_x_max);
// The box for position_lines (0 to 2) more lines above the values and a given width, in the visible window
// [x_min, x_max] × [y_min, y_max]: up and to the left of the pointer where it fits, to the right of it where
// it would leave the view on the left, below it where it would leave the view at the top.
ReadoutBox placeReadoutBox(float mx, float my, const ViewWindow& view, int position_lines, float width);

// The box's texts for the values stored by the probe, top line first: the position lines (modes 1 to 3:
// the entry's input pixel i and output pixel o, each with its (x, y) in its grid, "none" for an entry an
// extraction left empty; modes 4 and 5: the cell's index and (x, y)), then "G: %.8g", "R: %.8g", "B: %.8g".
// Over empty space (outside) the box holds "outside" alone. Returns the number of position lines.
struct ReadoutTexts {
  int position_lines;
  char position[2][48];
  char values[3][32];  // R, G, B
};
ReadoutTexts readoutTexts(int mode, int i, int o, int cell, const float rgb[3], bool outside = false);
// Draws the box of those texts beside the pointer (mx, my) in the visible window `view`, sized by s (the
// half width the box's a and b are made from) and wide enough for the texts at `pixel` plane units a pixel:
// black, outlined in white, in front of everything. With over_pointer, centred above (or below) the
// pointer and kept inside the view instead.
void drawReadoutTexts(const ReadoutTexts& texts, float mx, float my, const ViewWindow& view, float s,
                      float pixel, bool over_pointer = false);

// The label naming the shown sub-matrix after a region extraction, "624 × 336 of 4096 × 4096" (the sign
// in Latin-1, as the bitmap fonts have it); empty while the whole matrix is shown.
void subMatrixLabel(long inputs, long outputs, char* text, int size);

// The line shown while a value is typed (field kTypingGain or kTypingGoTo of state.h), the text followed by
// a cursor: "gain: 2.5_", in mode 2 "column: 12_", in mode 3 "row: 12_", in mode 1 "entry i o: 12 7_". After
// Enter refused the text, the range it must lie in follows. Empty while nothing is typed.
void typedPrompt(int field, int mode, const char* text, int refused, char* out, int size);

// Depth of the click rectangle: it sinks behind the images as it fades.
float clickDepth(float fade_value);

// One step of the shown column or row by the panel's arrows: forward, then backward, modulo the count of
// indices (N_in columns, N_out rows), so it visits every index and wraps between the last and the first
// (an arrow key's step stops at the ends).
int stepCounterWrapped(int count, int forward, int backward, int indices = N_in);

// Draws one frame of the main view. It first takes the camera's easing steps due since the last frame and,
// after the image, the column or row steps due (animation.h gives the rates).
void renderScenemain();

// True while the camera eases or the panel's arrows step the shown column or row: the frames must go on.
bool mainViewAnimating();
// Forgets the animations' time bases (tests that set the clock start from here).
void stopMainViewAnimations();
