// Drawing shared by the small views: outlines and the 64 × 64 cell grid of an RGB image.
// Thin GL: the colours and geometry come from the plain functions beside them.
#pragma once

#include "render/shapes.h"

// The displayed colour of one channel of a small view's cell: float(show · value^gamma), in double.
float cellChannel(int show, float value, float gamma);

// Cell (x, y) of the image square: column x from the left, row y from the top, c = 1.9 / N.
struct CellRect {
  float left, right, bottom, top;
};
CellRect cellRect(int x, int y);

// The cell grid of an RGB image (3·N² floats) at depth 0, each cell one quad coloured through the channel
// switches and gamma_val.
void drawImageCells(const float* image);
