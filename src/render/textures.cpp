#include "render/textures.h"

// The vector paths (the AVX2 conversion, the SSSE3 pooling) exist only where the compiler targets x86-64
// (and the build did not switch them off); whether the processor has the instructions is still asked at
// run time. Everywhere else the plain loops run.
#if defined(__x86_64__) && LTVIEW_VECTOR
#define LTVIEW_TEXTURE_VECTOR 1
#include <immintrin.h>
#else
#define LTVIEW_TEXTURE_VECTOR 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"

namespace {
// Texels per block of the parallel conversion: 16 texels are 48 values, six vectors of eight, so the
// channel of each lane is fixed inside a block.
constexpr long kBlockTexels = 16;
constexpr long kBlockValues = 3 * kBlockTexels;
// Blocks per scheduling chunk: small enough that a busy core does not hold up the others.
constexpr long kChunkBlocks = 1024;

#if LTVIEW_TEXTURE_VECTOR
// Eight levels at once with the very operations of textureLevel: divide, multiply by the gain, by 255,
// all single precision and unfused; then the cap, then NaN and negatives to 0, then truncation.
__attribute__((target("avx2"))) inline __m256i levels8(const float* s, __m256 max_value, __m256 gain,
                                                       __m256 cap, __m256i show_mask) {
  __m256 v = _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(_mm256_loadu_ps(s), max_value), gain),
                           _mm256_set1_ps(255.0f));
  v = _mm256_blendv_ps(v, cap, _mm256_cmp_ps(v, cap, _CMP_GE_OQ));          // +inf and above the cap
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ));  // NaN and negatives
  return _mm256_and_si256(_mm256_cvttps_epi32(v), show_mask);
}

// Blocks [first, last) with AVX2, for show flags that are 0 or 1 (mask holds each lane's flag as a mask).
__attribute__((target("avx2"))) void convertChunkAvx2(const float* src, unsigned char* dst, long first,
                                                      long last, float max_value, float gain, float cap,
                                                      const int* mask, bool stream) {
  const __m256 vmax = _mm256_set1_ps(max_value), vgain = _mm256_set1_ps(gain), vcap = _mm256_set1_ps(cap);
  for (long blk = first; blk < last; ++blk) {
    const float* s = src + blk * kBlockValues;
    unsigned char* d = dst + blk * kBlockValues;
    for (int k = 0; k < 6; k += 2) {
      const __m256i a =
          levels8(s + 8 * k, vmax, vgain, vcap, _mm256_load_si256((const __m256i*)(mask + 8 * k)));
      const __m256i b =
          levels8(s + 8 * k + 8, vmax, vgain, vcap, _mm256_load_si256((const __m256i*)(mask + 8 * k + 8)));
      // Levels are 0..255, so the saturating packs keep them as they are; the packs work per 128-bit
      // half, and the permute puts the eight words of a before the eight of b.
      const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
      const __m128i bytes =
          _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
      if (stream)
        _mm_stream_si128((__m128i*)(d + 8 * k), bytes);
      else
        _mm_storeu_si128((__m128i*)(d + 8 * k), bytes);
    }
  }
}

// The block loop over all cores, a chunk of blocks at a time.
void convertBlocksAvx2(const float* src, unsigned char* dst, long blocks, float max_value, float gain,
                       int cap, const int shows[3]) {
  alignas(32) int mask[kBlockValues];
  for (long n = 0; n < kBlockValues; ++n) mask[n] = shows[n % 3] ? -1 : 0;
  // The 48 MiB of levels are not read again before the upload, so they bypass the caches when the
  // destination allows aligned stores; that also spares reading every line before it is written.
  const bool stream = (reinterpret_cast<std::uintptr_t>(dst) % 16) == 0;
  const long chunks = (blocks + kChunkBlocks - 1) / kChunkBlocks;
#pragma omp parallel
  {
#pragma omp for schedule(dynamic, 1)
    for (long chunk = 0; chunk < chunks; ++chunk) {
      const long first = chunk * kChunkBlocks;
      const long last = first + kChunkBlocks < blocks ? first + kChunkBlocks : blocks;
      convertChunkAvx2(src, dst, first, last, max_value, gain, float(cap), mask, stream);
    }
    _mm_sfence();  // this thread's streamed stores are visible before the loop's closing barrier
  }
}

#endif

// The block loop one value at a time, for processors without AVX2 and for other show flags.
void convertBlocksPlain(const float* src, unsigned char* dst, long blocks, float max_value, float gain,
                        int cap, const int shows[3], int decades) {
  const long values = blocks * kBlockValues;
#pragma omp parallel for schedule(dynamic, kChunkBlocks* kBlockValues)
  for (long n = 0; n < values; ++n)
    dst[n] = textureLevel(src[n], max_value, gain, cap, shows[n % 3], decades);
}

#if LTVIEW_TEXTURE_VECTOR
bool flagsAreMasks(const int shows[3]) {
  for (int c = 0; c < 3; ++c)
    if (shows[c] != 0 && shows[c] != 1) return false;
  return true;
}
#endif
}  // namespace

void convertTransportTexture(const float* src, unsigned char* dst, long texels, float max_value, float gain,
                             int cap, const int shows[3], int decades) {
  const long blocks = texels / kBlockTexels;
#if LTVIEW_TEXTURE_VECTOR
  // The vector path is the linear conversion's; the log display takes the plain loop.
  if (decades <= 0 && cap <= 255 && flagsAreMasks(shows) && __builtin_cpu_supports("avx2"))
    convertBlocksAvx2(src, dst, blocks, max_value, gain, cap, shows);
  else
#endif
    convertBlocksPlain(src, dst, blocks, max_value, gain, cap, shows, decades);
  for (long n = blocks * kBlockValues; n < 3 * texels; ++n)
    dst[n] = textureLevel(src[n], max_value, gain, cap, shows[n % 3], decades);
}

int displayDecades() { return log_display ? log_decades : 0; }

int overviewColumns() { return std::min(N_in, kSmallTexSide); }
int overviewRows() { return std::min(N_out, kSmallTexSide); }

int pooledLevelCount(int side) {
  int count = 0;
  while ((side >> count) > 1) ++count;
  return count;
}

long pooledLevelOffset(int side, int level) {
  long offset = 0;
  for (int d = 1; d < level; ++d) offset += 3L * (side >> d) * (side >> d);
  return offset;
}

long pooledLevelsBytes(int side) { return pooledLevelOffset(side, pooledLevelCount(side) + 1); }

namespace {
// Texel q of a pooled row from the two rows above it: each byte the largest of its 2 × 2 block.
inline void poolTexel(const unsigned char* a, const unsigned char* b, unsigned char* d, int q) {
  for (int c = 0; c < 3; ++c) {
    const int n = 6 * q + c;
    d[3 * q + c] = std::max(std::max(a[n], a[n + 3]), std::max(b[n], b[n + 3]));
  }
}

// Three pooled texels (nine bytes) per step: the largest of the two rows and of each byte and the one three
// further on, then the bytes of the even texels gathered. The sixteen bytes stored overlap the next step's
// and never pass the row's end, so rows done by different threads never touch.
#if LTVIEW_TEXTURE_VECTOR
__attribute__((target("ssse3"))) int poolRowSsse3(const unsigned char* a, const unsigned char* b,
                                                  unsigned char* d, int half) {
  const __m128i gather = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
  int q = 0;
  for (; 3 * q + 16 <= 3 * half && 6 * q + 19 <= 6 * half; q += 3) {
    const __m128i here = _mm_max_epu8(_mm_loadu_si128((const __m128i*)(a + 6 * q)),
                                      _mm_loadu_si128((const __m128i*)(b + 6 * q)));
    const __m128i next = _mm_max_epu8(_mm_loadu_si128((const __m128i*)(a + 6 * q + 3)),
                                      _mm_loadu_si128((const __m128i*)(b + 6 * q + 3)));
    _mm_storeu_si128((__m128i*)(d + 3 * q), _mm_shuffle_epi8(_mm_max_epu8(here, next), gather));
  }
  return q;
}
#endif

// Rows [first, last) of one level from the level above it (side texels a side).
void poolRows(const unsigned char* src, int side, unsigned char* dst, int first, int last, bool ssse3) {
  const int half = side / 2;
  const long row_bytes = 3L * side;
  for (int r = first; r < last; ++r) {
    const unsigned char* a = src + 2L * r * row_bytes;
    const unsigned char* b = a + row_bytes;
    unsigned char* d = dst + 3L * r * half;
#if LTVIEW_TEXTURE_VECTOR
    int q = ssse3 ? poolRowSsse3(a, b, d, half) : 0;
#else
    int q = 0;
    (void)ssse3;
#endif
    for (; q < half; ++q) poolTexel(a, b, d, q);
  }
}

// Bands of 2^kBandLevels rows of level 0 pool down through that many levels on their own, so the large
// levels take one parallel loop whose bands go to whichever thread is free; the small rest is serial.
constexpr int kBandLevels = 4;
}  // namespace

void buildPooledLevels(const unsigned char* level0, int side, unsigned char* dst) {
  const int count = pooledLevelCount(side);
#if LTVIEW_TEXTURE_VECTOR
  const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
  const bool ssse3 = false;
#endif
  const auto level = [&](int d) { return dst + pooledLevelOffset(side, d); };
  const auto above = [&](int d) -> const unsigned char* { return d == 1 ? level0 : level(d - 1); };
  const int banded = std::min(count, kBandLevels);
  const int bands = side >> banded;
#pragma omp parallel for schedule(dynamic, 4) if (bands >= 64)
  for (int band = 0; band < bands; ++band)
    for (int d = 1; d <= banded; ++d) {
      const int rows = 1 << (banded - d);  // rows of level d in one band
      poolRows(above(d), side >> (d - 1), level(d), band * rows, (band + 1) * rows, ssse3);
    }
  for (int d = banded + 1; d <= count; ++d)
    poolRows(above(d), side >> (d - 1), level(d), 0, side >> d, ssse3);
}

int pooledLevelFor(double texels, double pixels, int max_level) {
  int level = 0;
  while (level < max_level && texels > pixels * double(1L << level)) ++level;
  return level;
}

void convertOverviewTexture(const float* src, unsigned char* dst, float max_value, float gain,
                            const int shows[3]) {
  const long columns = overviewColumns(), rows = overviewRows(), n_out = N_out;
  for (long r = 0; r < columns; ++r)
    for (long q = 0; q < rows; ++q) {
      const long i = r * N_in / columns, o = q * n_out / rows;
      for (int c = 0; c < 3; ++c)
        dst[(r * rows + q) * 3 + c] =
            textureLevel(src[(i * n_out + o) * 3 + c], max_value, gain, kOverviewTextureCap, shows[c]);
    }
}

int rectLevelCount(int width, int height) {
  return std::max(pooledLevelCount(width), pooledLevelCount(height));
}

long rectLevelOffset(int width, int height, int level) {
  long offset = 0;
  for (int d = 1; d < level; ++d) offset += 3L * std::max(1, width >> d) * std::max(1, height >> d);
  return offset;
}

void buildRectLevels(const unsigned char* level0, int width, int height, unsigned char* dst) {
  const int count = rectLevelCount(width, height);
  for (int d = 1; d <= count; ++d) {
    const int w_above = std::max(1, width >> (d - 1)), h_above = std::max(1, height >> (d - 1));
    const int w = std::max(1, width >> d), h = std::max(1, height >> d);
    const unsigned char* above = d == 1 ? level0 : dst + rectLevelOffset(width, height, d - 1);
    unsigned char* here = dst + rectLevelOffset(width, height, d);
    // Texel (r, q) takes texels 2r, 2r + 1 of the level above along each axis, and the last texel of an
    // odd side the one left over too; a side already 1 stays 1.
#pragma omp parallel for schedule(dynamic, 16) if (long(w) * h >= 65536)
    for (int r = 0; r < h; ++r) {
      const int r0 = h_above == 1 ? 0 : 2 * r, r1 = r == h - 1 ? h_above - 1 : 2 * r + 1;
      unsigned char* out = here + long(r) * w * 3;
      // The plain 2 × 2 blocks first, straight from two rows; the last texel and any row of three rows by
      // the general block.
      int q = 0;
      if (r1 == r0 + 1 && w_above > 1) {
        const unsigned char* a = above + long(r0) * w_above * 3;
        const unsigned char* b = a + long(w_above) * 3;
        for (; q < w - 1; ++q)
          for (int c = 0; c < 3; ++c) {
            const int n = 6 * q + c;
            out[3 * q + c] = std::max(std::max(a[n], a[n + 3]), std::max(b[n], b[n + 3]));
          }
      }
      for (; q < w; ++q) {
        const int q0 = w_above == 1 ? 0 : 2 * q, q1 = q == w - 1 ? w_above - 1 : 2 * q + 1;
        for (int c = 0; c < 3; ++c) {
          unsigned char most = 0;
          for (int y = r0; y <= r1; ++y)
            for (int x = q0; x <= q1; ++x) most = std::max(most, above[(long(y) * w_above + x) * 3 + c]);
          out[3 * q + c] = most;
        }
      }
    }
  }
}

void poolOverviewTexture(const unsigned char* level0, unsigned char* dst) {
  const long columns = overviewColumns(), rows = overviewRows(), n_in = N_in, n_out = N_out;
  // Each overview row of texels takes its block of matrix rows in order, each read straight through.
#pragma omp parallel for schedule(dynamic, 1)
  for (long r = 0; r < columns; ++r) {
    unsigned char* out = dst + r * rows * 3;
    std::fill(out, out + rows * 3, (unsigned char)0);
    for (long i = r * n_in / columns; i < (r + 1) * n_in / columns; ++i) {
      const unsigned char* row = level0 + i * n_out * 3;
      for (long q = 0; q < rows; ++q)
        for (long o = q * n_out / rows; o < (q + 1) * n_out / rows; ++o)
          for (int c = 0; c < 3; ++c) out[q * 3 + c] = std::max(out[q * 3 + c], row[o * 3 + c]);
    }
  }
}

namespace {
int max_texture_side_for_test = 0;
}  // namespace

int maxTextureSide() {
  if (max_texture_side_for_test > 0) return max_texture_side_for_test;
  // Tests lower the limit so that small matrices are drawn from many tiles.
  if (const char* limit = std::getenv("LTVIEW_TEXTURE_LIMIT")) {
    const int side = std::atoi(limit);
    if (side > 0) return side;
  }
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side;
}

void setMaxTextureSideForTest(int side) { max_texture_side_for_test = side; }

namespace {
float largest_magnitude = 0.0f;  // of outputT's finite values, while the signed display needs it

float largestFiniteMagnitude(const float* values, long count) {
  float most = 0.0f;
#pragma omp parallel for schedule(static) reduction(max : most)
  for (long n = 0; n < count; ++n) {
    const float a = std::fabs(values[n]);
    if (a <= std::numeric_limits<float>::max() && a > most) most = a;
  }
  return most;
}
}  // namespace

float matrixRangeTop() { return signed_display && !(maxTvalue > 0.0f) ? largest_magnitude : maxTvalue; }

void genTex() {
  if (signed_display && !(maxTvalue > 0.0f))
    largest_magnitude = largestFiniteMagnitude(outputT, matrixFloats());
  rebuildMatrixTiles();
}
