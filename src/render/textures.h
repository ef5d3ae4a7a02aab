// Matrix textures: the displayed matrix as the main texture (N_out texels wide, N_in high: 4096 × 4096 for
// 64 × 64 grids) and the overview of at most 256 × 256 texels.
//
// The conversion to levels is plain arithmetic (textureLevel, convertTransportTexture,
// convertOverviewTexture); genTex runs it on the viewer state and uploads the result.
#pragma once

#include <string>

// The cap of each texture: the main texture keeps levels below the ramps' last entry, the overview uses all.
constexpr int kTransportTextureCap = 254;
constexpr int kOverviewTextureCap = 255;

// Level of one matrix value: x / max_value × gain × 255 in single precision, truncated toward zero and
// capped. Values that give no level of their own are defined here: a negative value or NaN gives 0, +inf
// (or anything at or above the cap) the cap. The show flag multiplies the result, as the literal loop does.
inline unsigned char textureLevel(float x, float max_value, float gain, int cap, int show) {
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
                             int cap, const int shows[3]);

// The overview's texels along the matrix's columns (input pixels) and rows (output pixels): each side
// min(N, 256).
int overviewColumns();
int overviewRows();
// Fills the overview (overviewRows() texels wide, overviewColumns() high) from the N_in × N_out matrix:
// texel (r, q) holds element (r·N_in / columns, q·N_out / rows), every 16th of the 4096 × 4096 matrix,
// with the overview's cap.
void convertOverviewTexture(const float* src, unsigned char* dst, float max_value, float gain,
                            const int shows[3]);

// The driver's largest texture side, asked once a window is open (a test may lower it).
int maxTextureSide();
void setMaxTextureSideForTest(int side);  // 0: ask the driver again
// True when both sides of the main texture (N_out and N_in) are within maxTextureSide(); otherwise false
// with "the matrix of the grids 16 x 12 -> 40 x 30 is 192 x 1200 texels, more than the texture limit
// 16384 of this GL driver" in `error`.
bool matrixFitsTexture(std::string* error);

// Converts outputT into TEST and smallTEST, then uploads both; leaves the overview window current with 2D
// texturing disabled in both contexts.
void genTex();
