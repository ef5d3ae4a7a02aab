// Matrix texture levels: the conversion of a matrix value to a texture level, and the level arithmetic
// the tiles share.
//
// The conversion is plain arithmetic (textureLevel); the tile cache draws the matrix from tiles made with
// it.
#pragma once

#include "transport/display_map.h"

// The cap of each texture: the main texture keeps levels below the ramps' last entry, the overview uses all.
constexpr int kTransportTextureCap = 254;
constexpr int kOverviewTextureCap = 255;

// Level of one matrix value: x / max_value × gain × 255 in single precision, truncated toward zero and
// capped. Values that give no level of their own are defined here: a negative value or NaN gives 0, +inf
// (or anything at or above the cap) the cap. The show flag multiplies the result, as the literal loop does.
// With `decades` above 0 (the log display) the level is instead 255 × logFraction(x / max_value × gain,
// decades), truncated and capped: the log curve is part of the conversion, since 8-bit levels of the
// linear value cannot hold several decades. This is the one conversion of a matrix value to a texel.
inline unsigned char textureLevel(float x, float max_value, float gain, int cap, int show, int decades = 0) {
  if (decades > 0) {
    const int n = int(logFraction(x / max_value * gain, decades) * 255.0f);
    return (unsigned char)((n >= cap ? cap : n) * show);
  }
  // Held inside [0, cap] before the truncation, without a branch, so loops over many values vectorise.
  const float v = x / max_value * gain * 255.0f;
  const float held = v >= float(cap) ? float(cap) : (v >= 0.0f ? v : 0.0f);
  return (unsigned char)(int(held) * show);
}

// Signed display: the texel of one matrix entry (its `channels` values, 3 or 1 for grey) as the colour
// bytes of the diverging map, 255 × signedColour of the mean of the shown channels of x / max_value × gain,
// each truncated and capped: positive entries warm, negative ones cool, zero black. A texel is its colour,
// drawn past the ramps, and the pyramid's per-channel maximum of such texels keeps both the largest
// positive and the largest negative entry of a block (red and blue), so neither sign vanishes in the pooled
// view.
inline void signedTexel(const float* entry, int channels, float max_value, float gain, int cap,
                        const int shows[3], int decades, unsigned char out[3]) {
  float v[3];
  for (int c = 0; c < 3; ++c) v[c] = entry[channels == 3 ? c : 0] / max_value * gain;
  float rgb[3];
  signedColour(signedValue(v, shows), decades, rgb);
  for (int c = 0; c < 3; ++c) {
    const int n = int(rgb[c] * 255.0f);
    out[c] = (unsigned char)(n >= cap ? cap : n);
  }
}

// The decades of the log display while it is on (log_display), else 0: what the matrix textures use.
int displayDecades();

// --- Max-pooled levels --------------------------------------------------------------------------------
// A matrix shown smaller than one texel per screen pixel is drawn from a pooled level, so that every bright
// entry keeps a pixel instead of falling between the samples.

// The level to draw at: 0 while one texel covers at most one screen pixel's width (texels ≤ pixels),
// otherwise the smallest level that does, at most max_level.
int pooledLevelFor(double texels, double pixels, int max_level);

// The driver's largest texture side, asked once a window is open; $LTVIEW_TEXTURE_LIMIT or a test may
// lower it, so that small matrices are drawn from many tiles.
int maxTextureSide();
void setMaxTextureSideForTest(int side);  // 0: ask the driver again

// The top of the matrix's range before the gain, as the textures and the colour bar take it: the matrix
// maximum (maxTvalue). A matrix without a positive value has a maximum of 0 and would show nothing; the
// signed display then takes the largest magnitude among its finite values, found when genTex rebuilds the
// tiles, so that its negative entries show.
float matrixRangeTop();

// Starts the matrix's tiles over from outputT with the gain and show flags as they are now (the tile
// cache's rebuildMatrixTiles): on the three events the matrix's picture changes, start-up, "Update" and
// the gain's release.
void genTex();
