// Region extraction: packs the sub-matrix between the input region and the output region into outputT.
//
// The block is S × S positions (S the larger of the two regions' pixel counts; along an axis with fewer
// pixels than S, just the smaller region's, which then fills the image square's side) in the corner of
// outputT, the smaller region centred along its axis, every other element 0. texture_max and texture_max_rows become the block's share of the columns and rows.
#pragma once

#include "state/state.h"

// Both regions the whole grids: outputT becomes T again (its own copy freed). Otherwise clears outputT,
// copies the block coupling the two regions into its corner and sets the shown fractions.
// Regions reaching outside the grid copy only the pixels inside it, so nothing is read or written out of
// bounds; the views always keep them inside.
void update_T();

// The grid pixel index of displayed column (input axis) or row (output axis) `position` of the shown
// matrix, from the region it was extracted from (grid_h the grid's rows), as the packing placed it; -1 for
// the positions the packing leaves empty.
long extractedPixel(const ExtractedRegion& region, int grid_h, long position);
