// Matrix textures: the displayed matrix as the 4096 × 4096 main texture and the 256 × 256 overview.
//
// The conversion to levels is plain arithmetic (textureLevel, convertTransportTexture,
// convertOverviewTexture); genTex runs it on the viewer state and uploads the result.
#pragma once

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

// Fills the 256 × 256 overview from every 16th element in both directions of the 4096 × 4096 matrix:
// texel (r, q) holds element (16r, 16q) with the overview's cap.
void convertOverviewTexture(const float* src, unsigned char* dst, float max_value, float gain,
                            const int shows[3]);

// Converts outputT into TEST and smallTEST, then uploads both; leaves the overview window current with 2D
// texturing disabled in both contexts.
void genTex();
