// The main view's camera and navigation: easing, zoom to a dragged rectangle, pan, reset, value probe.
//
// Navigation never moves the camera itself: zoom, pan and reset set the target window, and updatecamera()
// eases the visible window towards it once per frame. Everything here is arithmetic over the viewer
// state; the main view's renderer draws what it leaves behind.
#pragma once

#include "views/view_draw.h"

// One easing step of the visible window and of the click rectangle's fade: easeFade, then easeBounds.
void updatecamera();
// The two halves of that step, which a main-view frame takes each at its own rate, as many as the time
// since the last frame calls for: the fade towards 1, and the four bounds towards the target (with the
// weight's slow start after a reset).
void easeFade();
void easeBounds();
// True when further steps would change no picture: the fade has turned the rectangle black (or reached
// its fixed point), or the visible window and the weight are at rest; cameraSettled is both. No frame
// needs to be drawn for them then.
bool fadeSettled();
bool boundsSettled();
bool cameraSettled();

// GLUT callbacks of the main view (window type 1). A Shift drag pans live: the visible window follows the
// pointer while the button is down, on any axis, from the window the press found.
void processMouse(int button, int state, int x, int y);
void processMouseActiveMotion(int x, int y);
void processMousePassiveMotion(int x, int y);  // the value probe

// Reads the values under the stored pointer position (mouse_x_value, mouse_y_value) in the current mode
// into R_value, G_value, B_value and the readout_* position; the frame calls it while readout_live is 1.
void updateReadout();

// Squares the rectangle that a release left in the target window (normalised window coordinates) around
// its centre and maps it through the visible window into main view plane coordinates.
void compound_main();
// Maps the click rectangle from normalised window coordinates into main view plane coordinates.
void compound_main_click();
// Writes the plane mapping of the point (x, y) through the visible window.
void compound_value_check(float x, float y, float* out_x, float* out_y);
// Sets the click rectangle to the smaller and larger of x1, x2 and of y1, y2, without mapping.
void generate_click_window(float x1, float y1, float x2, float y2);

// Centres the target window, at its size, on the displayed entry of input pixel i and output pixel o (after
// an extraction, where the packing put them); false, and nothing moves, when the shown matrix does not
// hold that entry.
bool centreMainViewOn(long i, long o);

// The view reset of the right button, here and in the overview: target and click rectangle back to the
// whole plane, and a slow start of the easing (weight 250).
void resetMainView();

// --- Pure helpers -----------------------------------------------------------------------------------------

// The window `from` panned by a pointer motion of (dx, dy) normalised window units against the motion
// (x_down − x, y_down − y): each axis moves by that many half widths of the x axis, in single precision.
ViewWindow panWindow(const ViewWindow& from, float dx, float dy);

// Maps a normalised coordinate u of one axis through the visible window's bounds lo, hi of that axis.
float planeMap(float u, float lo, float hi);
// One easing step of the fade towards 1 with weight a: (a·fade + 1) / (a + 1) in single precision.
float fadeTowardsOne(float fade_value, int a);
// One easing step of value towards target with weight a: float(double(float(a)·value + target) / (a + 1)).
float easeTowards(float value, float target, int a);
// True when the press and release pixel coordinates of one axis lie within 4 pixels of each other.
bool withinClickTolerance(int down, int now);
// The probe's test for a plane coordinate on the image square (bounds inside).
bool onImageSquare(float p);
// The displayed-matrix column (input pixel index) and row (output pixel index) under plane point (px, py),
// clamped to the last texel shown: 0 .. N_in·texture_max − 1 and 0 .. N_out·texture_max_rows − 1.
int probeColumn(float px);
int probeRow(float py);

// What the pointer at plane point (px, py) on the image square reads in a mode, raw (before gain and
// ramps). Mode 1: the displayed matrix entry; i and o its input and output pixel indices in the grids (after
// an extraction the pixels it was taken from, -1 where the packing left the entry empty). Drawn from
// pooled levels `level` across and `row_level` down (a screen pixel covering 2^level columns and
// 2^row_level rows of entries), it is the brightest entry of that block, the one the picture shows. Modes 2
// to 5: the cell of the image that the mode shows, cell its pixel index x × H + y: the column image
// T(col_count, cell) (i the column, o the cell), the row image T(cell, row_count) (i the cell, o the row),
// the input pattern, the relit output. outside: the point lies where the grid of modes 2 to 5 leaves the
// image square empty, and nothing is read.
struct Readout {
  bool outside = false;
  int i = 0, o = 0, cell = 0;
  float rgb[3] = {0, 0, 0};
};
Readout readoutAt(int mode, float px, float py, int level = 0, int row_level = 0);

// The cell column x (from the left) and row y (from the top) of a grid under a plane coordinate, clamped
// to the grid (the image square's edges are inside).
int probeCellX(float px, CellGrid grid = inputGrid());
int probeCellY(float py, CellGrid grid = inputGrid());
