// Region extraction: packs the sub-matrix between the input region and the output region into outputT.
//
// The block is S × S positions (S the larger of the two regions' pixel counts; along an axis with fewer
// pixels than S, all of them) in the corner of outputT, the smaller region centred along its axis, every
// other element 0. texture_max and texture_max_rows become the block's share of the columns and rows.
#pragma once

// Both regions the whole grids: outputT becomes T again (its own copy freed). Otherwise clears outputT,
// copies the block coupling the two regions into its corner and sets the shown fractions.
// Regions reaching outside the grid copy only the pixels inside it, so nothing is read or written out of
// bounds; the views always keep them inside.
void update_T();
