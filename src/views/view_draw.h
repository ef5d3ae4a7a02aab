// Drawing shared by the small views: outlines and the cell grid of an RGB image.
// Thin GL: the colours and geometry come from the plain functions beside them.
#pragma once

#include <algorithm>
#include <vector>

#include "render/shapes.h"

// A grid of w columns × h rows of cells, drawn inside the image square with its aspect kept: square cells
// of 1.9 / max(w, h), the grid centred along its shorter side. A square grid fills the square.
struct CellGrid {
  int w, h;
  int side() const { return std::max(w, h); }  // cells along the image square's side
  int pixels() const { return w * h; }
};
// A window of a view's plane: its bounds on both axes (the main view's visible window, a pan's target).
struct ViewWindow {
  float x_min, x_max, y_min, y_max;
};

CellGrid inputGrid();   // W_in × H_in
CellGrid outputGrid();  // W_out × H_out
// The grid a mode shows: the output grid in modes 2 (a column is a camera image) and 5, the input grid in
// modes 3 (a row is what each projector pixel gives one camera pixel) and 4.
CellGrid modeGrid(int mode);

// Cell size of the grid in the image square: 1.9 / max(w, h) in single precision.
float cellSize(CellGrid grid = inputGrid());
// How far the grid's left edge lies right of the square's, and its top edge below the square's top.
double gridInsetX(CellGrid grid);
double gridInsetY(CellGrid grid);

// The four corners (x, y) of the cell of pixel column x (from the left) and row y (from the top) with
// cell size c, counter-clockwise from the bottom left: every cell grid of every view is drawn from these.
void cellQuad(int x, int y, float c, float corners[4][2], CellGrid grid = inputGrid());

// The exposure scale of an image as the views show it: its `count` values, each times `gain`, through the
// viewer's exposure setting (exposure_auto, exposure_steps).
float shownExposure(const float* values, long count, float gain = 1.0f);
// True when the exposure is not the written display, and the views name their scale.
bool exposureShown();
// The scale's label ("×0.43") in the top left corner of a small view resting on −1 .. 1, white on black in
// front of the image; nothing while exposureShown() is false.
void drawExposureLabel(float scale);

// The cell grid of an RGB image (3 floats per pixel of the grid) at depth 0, each cell one quad coloured
// through the channel switches, the image's exposure and gamma_val; a grid larger than its view as a pooled
// texture (below). Returns the exposure scale used. A view zoomed in by 2^zoom_steps has as many times the
// pixels across its image square to pool to.
float drawImageCells(const float* image, CellGrid grid, int zoom_steps = 0);

// The surroundings of a grid that does not fill the image square: the rest of the square dark grey, and a
// thin light frame one window pixel (`pixel` plane units) outside the grid's cells, both behind every
// cell, so the grid's edge shows whatever its edge cells hold. A square grid fills the square and gets
// neither: its picture stays as it is.
constexpr float kOutsideGridGrey = 0.25f;
constexpr float kGridFrameGrey = 0.6f;
void drawGridSurround(CellGrid grid, float pixel);

// --- Grids larger than their view -------------------------------------------------------------------------
// A grid of more cells than drawn quads should be (past kMostCellQuads, or more cells along a side than the
// image square has pixels) is drawn as one texture of its colours instead, max-pooled per channel by a
// power of two along both axes down to at most one texel per pixel, so no bright cell falls between pixels.
constexpr long kMostCellQuads = 16384;
bool drawnAsTexture(CellGrid grid, int view_pixels);
// The pooled colours: texel (a, b) (a across, b down, a row per b) holds per channel the largest byte of
// cells x in [a·f, (a + 1)·f), y in [b·f, (b + 1)·f) of `rgb` (3 bytes a cell, cell x·h + y), f the factor.
// Returns the texels across and down in *tw, *th.
int cellPoolFactor(CellGrid grid, int view_pixels);
void poolCellColours(const unsigned char* rgb, CellGrid grid, int factor, std::vector<unsigned char>* pooled,
                     int* tw, int* th);
// Draws the grid's colours (3 bytes a cell) at depth z as that texture, over exactly the grid's cells.
void drawCellTexture(const unsigned char* rgb, CellGrid grid, int view_pixels, float z);
// drawImageCells' texture in the current window when nothing it is made from changed since it was made
// (the image's values, exposure, gamma, channel switches, log and signed display, sizes): true when drawn
// so. Otherwise false, taking the texture the caller is about to make as the one these give.
bool redrawImageTexture(const float* image, CellGrid grid, float exposure, int zoom_steps = 0);
// The window's width in pixels across its image square (2^zoom_steps times it, zoomed in): what a cell
// grid is pooled to.
int imageSquarePixels(int zoom_steps = 0);

// The colour of the pixel marker: cyan, apart from the red selections, the yellow view marker and the
// warm colours of the images.
constexpr float kPixelMarkerColour[3] = {0.0f, 1.0f, 1.0f};
// Outlines the cell of pixel index k (x × H + y, clamped to the grid) in front of everything of a small
// view: where the main view's column (input view) or row (output view) comes from.
void drawPixelMarker(int k, CellGrid grid);

// The pictures the input and output views show, and the main view's "Input" and "Output" with them: the
// projector pattern and the relit output, or in dual mode the dual image and the camera light.
// In solve mode the input view shows the pattern found and the output view the target.
const float* shownInputImage();
const float* shownOutputImage();
// What the main view's "Output" shows: the output view's picture, or in solve mode the relit image of the
// pattern found.
const float* shownResultImage();

// The pooled levels the last frame drew the matrix from, across (input pixels) and down (output pixels),
// each axis by its own power of two as the tiles pool it (0 before any frame, and in modes 2 to 5): the
// renderer sets them, the read-out reads at them.
extern int shown_matrix_level, shown_matrix_row_level;
int shownMatrixLevel();
int shownMatrixRowLevel();

// The colour of the input and output views' selection outlines: red, and magenta while dual mode is on,
// so the mode shows in both views (cyan is the pixel marker's).
void setSelectionOutlineColour();
