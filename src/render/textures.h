// Matrix textures: the displayed matrix as the main texture (N_out texels wide, N_in high: 4096 × 4096 for
// 64 × 64 grids) and the overview of at most 256 × 256 texels.
//
// The conversion to levels is plain arithmetic (textureLevel, convertTransportTexture,
// poolOverviewTexture); genTex runs it on the viewer state and uploads the result.
#pragma once

#include <string>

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
  const float v = x / max_value * gain * 255.0f;
  int n;
  if (v >= float(cap))
    n = cap;
  else if (!(v >= 0.0f))
    n = 0;
  else
    n = int(v);
  return (unsigned char)(n * show);
}

// Fills dst[3j + c] with the capped level of src[3j + c] for texels j in [0, texels), in parallel; every
// byte equals textureLevel of its value. shows[c] is the show flag of channel c.
void convertTransportTexture(const float* src, unsigned char* dst, long texels, float max_value, float gain,
                             int cap, const int shows[3], int decades = 0);
// The decades of the log display while it is on (log_display), else 0: what genTex converts with.
int displayDecades();

// The overview's texels along the matrix's columns (input pixels) and rows (output pixels): each side
// min(N, 256).
int overviewColumns();
int overviewRows();

// --- Max-pooled levels --------------------------------------------------------------------------------
// A matrix shown smaller than one texel per screen pixel is drawn from a pooled level, so that every bright
// entry keeps a pixel instead of falling between the samples. Level d (1 .. log2(side)) of a side × side
// RGB byte texture is (side >> d) texels a side; its texel (r, q) holds per channel the largest byte of the
// 2^d × 2^d block of level 0 from texel (r·2^d, q·2^d). The levels lie one after the other, level 1 first.

// Number of levels below level 0 (log2 of side, side a power of two) and their bytes together: a third of
// level 0, less one texel's bytes.
int pooledLevelCount(int side);
long pooledLevelsBytes(int side);
// Byte offset of level d (≥ 1) among the pooled levels.
long pooledLevelOffset(int side, int level);
// Writes every pooled level of level0 into dst (pooledLevelsBytes(side) bytes), each from the one above it,
// in parallel.
void buildPooledLevels(const unsigned char* level0, int side, unsigned char* dst);

// The level to draw at: 0 while one texel covers at most one screen pixel's width (texels ≤ pixels),
// otherwise the smallest level that does, at most max_level.
int pooledLevelFor(double texels, double pixels, int max_level);
// Makes the bound 2D texture draw at that level: level 0 with the given filters as before, a pooled level
// alone with nearest filtering, so the shader's ramp lookup sees the pooled bytes unchanged.
void selectPooledLevel(int level, int level0_min_filter, int level0_mag_filter);
// The pooled levels of the main texture that the last genTex built.
const unsigned char* transportPooledLevels();

// The overview sampled instead of pooled, from the float matrix: texel (r, q) holds element
// (r·N_in / overviewColumns(), q·N_out / overviewRows()), every 16th of the 4096 × 4096 matrix, with the
// overview's cap.
void convertOverviewTexture(const float* src, unsigned char* dst, float max_value, float gain,
                            const int shows[3]);
// The side of the matrix when it has pooled levels (square grids of equal sizes, N a power of two, as
// 64 × 64 grids' 4096), else 0: other matrices are drawn from level 0 alone.
int pooledMatrixSide();
// The pooled levels the overview texture has: those of the main texture from the overview's size on.
int overviewLevelCount();
// The pooled levels the main texture has, whatever its shape.
int matrixLevelCount();

// Pooled levels of a width × height RGB byte texture of any sides (the matrices without square
// power-of-two sides): level d is max(1, width >> d) × max(1, height >> d) texels, as GL sizes a level, and
// its texel (r, q) holds per channel the largest byte of texels 2r, 2r + 1 and 2q, 2q + 1 of the level
// above, the last texel of an odd side also the one left over: every entry is represented at every level.
// rectLevelCount levels (until both sides are 1), laid out one after the other from level 1.
int rectLevelCount(int width, int height);
long rectLevelOffset(int width, int height, int level);
void buildRectLevels(const unsigned char* level0, int width, int height, unsigned char* dst);
// The overview from level 0 of the main texture (N_out texels wide, N_in high): texel (r, q) holds per
// channel the largest byte of its block of entries, columns r·N_in / overviewColumns() up to the next
// texel's and rows likewise, so every entry is represented. For a pooled 4096 × 4096 matrix this is its
// level 4.
void poolOverviewTexture(const unsigned char* level0, unsigned char* dst);

// The driver's largest texture side, asked once a window is open (a test may lower it).
int maxTextureSide();
void setMaxTextureSideForTest(int side);  // 0: ask the driver again
// True when both sides of the main texture (N_out and N_in) are within maxTextureSide(); otherwise false
// with "the matrix of the grids 16 x 12 -> 40 x 30 is 192 x 1200 texels, more than the texture limit
// 16384 of this GL driver" in `error`.
bool matrixFitsTexture(std::string* error);

// The arithmetic of genTex without the GL: TEST, the pooled levels and smallTEST from outputT.
void buildTextureLevels();
// A copy of every level of both textures as the driver keeps them (RGBA, opaque), from what
// buildTextureLevels made, held until the upload: no GL call, so start-up makes it off the GL thread.
void stageTextureLevels();
// Converts outputT into TEST, pools its levels (when it has them), makes smallTEST its overview of at most
// 256 × 256 texels (every entry represented, at the main texture's cap), then uploads both textures with
// their pooled levels; leaves the overview window current with 2D texturing disabled in both contexts.
void genTex();
// The GL half of genTex: uploads what buildTextureLevels made (the staged copies when there are), so
// that start-up can build and stage the levels on another thread while the windows open.
void uploadTextureLevels();
