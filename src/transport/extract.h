// Region extraction: packs the sub-matrix between the input region and the output region into outputT.
#pragma once

// Clears outputT, copies the block coupling the two regions into its corner and sets texture_max.
void update_T();
