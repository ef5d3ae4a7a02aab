// Drawing shared by the small views: outlines and the 64 × 64 cell grid of an RGB image.
// Thin GL: the colours and geometry come from the plain functions beside them.
#pragma once

#include "render/shapes.h"

// Cell size of the 64 × 64 grid in the image square: 1.9 / N in single precision.
float cellSize();

// The four corners (x, y) of the cell of pixel column x (from the left) and row y (from the top) with
// cell size c, counter-clockwise from the bottom left: every cell grid of every view is drawn from these.
void cellQuad(int x, int y, float c, float corners[4][2]);

// The cell grid of an RGB image (3·N² floats) at depth 0, each cell one quad coloured through the channel
// switches and gamma_val.
void drawImageCells(const float* image);

// The colour of the input and output views' selection outlines: red, and cyan while dual mode is on, so
// the mode shows in both views.
void setSelectionOutlineColour();
