// The matrix as a pyramid of max-pooled levels cut into square tiles, as plain arithmetic (no GL).
//
// Level (di, d_o) pools the input axis (matrix columns, across the main view) by 2^di and the output axis
// (rows, downwards) by 2^d_o, each by its own power of two, so a matrix far from square keeps the
// resolution of both axes. Texel (a, b) of a level holds per channel the largest texture level (the one
// conversion, textureLevel) of the entries i in [a·2^di, (a + 1)·2^di) and o in [b·2^d_o, (b + 1)·2^d_o),
// the blocks at the end of a side cut short by the matrix's edge: every entry is represented at every
// level. A tile is a square of at most `side` texels of one level; tile (tx, ty) starts at texel
// (tx·side, ty·side). Tile bytes are RGBA with an opaque alpha, as the driver keeps texels, one row per
// level texel a (input pixels, the texture's t), `o` texels of four bytes each (output pixels, its s).
#pragma once

#include <algorithm>
#include <cstddef>

#include "transport/level_pyramid.h"  // pooledCount, pooledBlock, axisLevelCount


// What a tile is made from: the float matrix (channels 3 or 1 per entry, (i·n_out + o)·channels + c for
// colour, + 0 for grey), read only, and the conversion's parameters as genTex bakes them in.
struct TileSource {
  const float* matrix;
  long n_in, n_out;
  int channels;
  float max_value, gain;
  int cap;
  int shows[3];
  int decades = 0;  // the log display's decades, 0 linear (textureLevel)
  // The signed display: texels are signedTexel's colours of each entry, still pooled per channel.
  bool signed_display = false;
};

// A rectangle of a level: texels a in [a0, a0 + rows) along the input axis, b in [b0, b0 + cols) along the
// output axis.
struct LevelRect {
  int di, d_o;
  long a0, b0, rows, cols;
  std::size_t bytes() const { return std::size_t(rows) * std::size_t(cols) * 4; }
};

// The rectangle of tile (tx, ty) of level (di, d_o), tiles of at most side × side texels.
LevelRect tileRect(const TileSource& src, int di, int d_o, long tx, long ty, int side);
// Tiles of a level along the input and the output axis.
long tilesAlongInput(const TileSource& src, int di, int side);
long tilesAlongOutput(const TileSource& src, int d_o, int side);

// Fills rgba (rect.bytes()) with the texels of the rectangle, straight from the float matrix: each byte
// the largest textureLevel of its block (signedTexel's byte in the signed display), the alpha 255. Parallel
// over the texel rows when the rectangle covers many entries; the same bytes whatever the thread count.
void makeLevelRect(const TileSource& src, const LevelRect& rect, unsigned char* rgba);

// True when the texels of src are textureLevel of their block's largest value per channel (so a
// LevelPyramid gives them without the matrix): the linear and the log display with a range top and a gain
// that are not negative, show flags of 0 or 1 and a cap within a byte, each monotonic in the value. The
// signed display is not (a texel's colour mixes the channels): its texels come from makeLevelRect.
bool texelsFromMaxima(const TileSource& src);
// Fills rgba (texels · 4 bytes) with the texels of `maxima` (texels × src.channels floats, a pyramid
// level's blocks' largest values): textureLevel of each channel's maximum, the alpha 255. Needs
// texelsFromMaxima(src).
void texelsOfMaxima(const TileSource& src, const float* maxima, long texels, unsigned char* rgba);

// The level coarser by one along the input axis (along_input) or the output axis, from a whole level of
// rows × cols texels (RGBA): texel (a, b) the largest of texels 2a and 2a + 1 (or 2b, 2b + 1), the last
// alone where the side is odd. Because the blocks are aligned powers of two this is exactly the level
// makeLevelRect makes from the matrix.
void poolLevelOnce(const unsigned char* src, long rows, long cols, bool along_input, unsigned char* dst);

// The finest level with at most `most` texels along both axes: the coarse levels from it on are always
// resident. Written into *di and *d_o.
void coarseLevel(const TileSource& src, long most, int* di, int* d_o);
