#include "render/textures.h"

#include "gl_api.h"
#include "state/state.h"

namespace {
// Texels per block of the parallel conversion: 16 texels are 48 values, a whole number of SIMD vectors,
// and the channel of value n inside a block is n % 3 with no per-value division.
constexpr long kBlockTexels = 16;
constexpr long kBlockValues = 3 * kBlockTexels;

// The same level as textureLevel, written without branches so the block loop vectorises.
inline unsigned char blockLevel(float x, float max_value, float gain, float cap, int show) {
  float v = x / max_value * gain * 255.0f;
  v = v >= cap ? cap : v;    // +inf and everything above the cap
  v = v >= 0.0f ? v : 0.0f;  // NaN and negatives
  return (unsigned char)(int(v) * show);
}
}  // namespace

void convertTransportTexture(const float* src, unsigned char* dst, long texels, float max_value, float gain,
                             int cap, const int shows[3]) {
  int pattern[kBlockValues];
  for (long n = 0; n < kBlockValues; ++n) pattern[n] = shows[n % 3];
  const float capf = float(cap);
  const long blocks = texels / kBlockTexels;
#pragma omp parallel for schedule(static)
  for (long blk = 0; blk < blocks; ++blk) {
    const float* s = src + blk * kBlockValues;
    unsigned char* d = dst + blk * kBlockValues;
    for (long n = 0; n < kBlockValues; ++n) d[n] = blockLevel(s[n], max_value, gain, capf, pattern[n]);
  }
  for (long n = blocks * kBlockValues; n < 3 * texels; ++n)
    dst[n] = textureLevel(src[n], max_value, gain, cap, shows[n % 3]);
}

void convertOverviewTexture(const float* src, unsigned char* dst, float max_value, float gain,
                            const int shows[3]) {
  const long n2 = long(Transport_res) * Transport_res;
  for (long i = 0; i < n2; i += 16)
    for (long o = 0; o < n2; o += 16) {
      const long texel = (i / 16) * 256 + o / 16;
      for (int c = 0; c < 3; ++c)
        dst[texel * 3 + c] =
            textureLevel(src[(i * n2 + o) * 3 + c], max_value, gain, kOverviewTextureCap, shows[c]);
    }
}

namespace {
void uploadTexture(unsigned int name, int size, unsigned int min_filter, unsigned int mag_filter,
                   const unsigned char* data) {
  glEnable(GL_TEXTURE_2D);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, data);
  glDisable(GL_TEXTURE_2D);
}
}  // namespace

void genTex() {
  const int shows[3] = {red_show, green_show, blue_show};
  const long texels = long(Transport_res * Transport_res) * long(Transport_res * Transport_res);
  convertTransportTexture(outputT, TEST, texels, maxTvalue, Tfactor, kTransportTextureCap, shows);
  convertOverviewTexture(outputT, smallTEST, maxTvalue, Tfactor, shows);

  // Each texture belongs to the context of the window that shows it.
  glutSetWindow(mainView);
  uploadTexture(T_Tex_ID, 4096, GL_LINEAR, GL_NEAREST, TEST);
  glutSetWindow(subWindow1);
  uploadTexture(T_Tex_ID_sub, 256, GL_LINEAR, GL_LINEAR, smallTEST);
}
