// Matrix texture levels: the per-value arithmetic, the parallel conversion against the plain loop, and the
// overview's sampling of every 16th element.
#include "render/textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "state/state.h"

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The conversion as written, one value after the other; defined only for values that give a level in the
// int range (0 and positive, finite).
void literalConversion(const float* src, unsigned char* dst, long texels, float max_value, float gain,
                       int cap, const int shows[3]) {
  for (long j = 0; j < texels; ++j)
    for (int c = 0; c < 3; ++c) {
      int n = int(src[3 * j + c] / max_value * gain * 255.0f);
      if (n >= cap) n = cap;
      dst[3 * j + c] = (unsigned char)(n * shows[c]);
    }
}

struct LevelCase {
  const char* what;
  float x, max_value, gain;
  int cap, show, expected;
};

TEST(TextureLevel, EdgeCasesOfOneValue) {
  const LevelCase cases[] = {
      // x = max at gain 1 gives v = 255: one below the ramp's top in the main texture, the top in the
      // overview.
      {"maximum, main cap", 1.0f, 1.0f, 1.0f, 254, 1, 254},
      {"maximum, overview cap", 1.0f, 1.0f, 1.0f, 255, 1, 255},
      {"maximum, gain 1000", 1.0f, 1.0f, 1000.0f, 254, 1, 254},
      // 253.99 / 255 × 1 × 255 is 253.99: truncated, not rounded.
      {"253.99 truncates", 253.99f, 255.0f, 1.0f, 254, 1, 253},
      {"0.999 of a level", 0.999f, 255.0f, 1.0f, 254, 1, 0},
      {"one level", 1.0f, 255.0f, 1.0f, 254, 1, 1},
      // 0.1 % of the maximum at gain 1000 is v = 255 (x/max*1000 = 1).
      {"0.1% at gain 1000", 0.001f, 1.0f, 1000.0f, 254, 1, 254},
      {"hidden channel", 1.0f, 1.0f, 1.0f, 254, 0, 0},
      {"hidden channel, overview", 100.0f, 255.0f, 1.0f, 255, 0, 0},
      {"zero", 0.0f, 1.0f, 1000.0f, 254, 1, 0},
      // Zero maximum: 0/0 is NaN and a negative value over 0 is -inf, both level 0.
      {"zero maximum, zero value", 0.0f, 0.0f, 1000.0f, 254, 1, 0},
      {"zero maximum, negative value", -1.0f, 0.0f, 1000.0f, 255, 1, 0},
      {"negative", -0.5f, 1.0f, 1.0f, 254, 1, 0},
      {"small negative", -1e-9f, 1.0f, 1.0f, 254, 1, 0},
      {"huge negative", -3e38f, 1.0f, 1000.0f, 254, 1, 0},
      {"NaN", kNaN, 1.0f, 1.0f, 254, 1, 0},
      {"+inf", kInf, 1.0f, 1.0f, 254, 1, 254},
      {"+inf, overview", kInf, 1.0f, 1.0f, 255, 1, 255},
      {"-inf", -kInf, 1.0f, 1.0f, 255, 1, 0},
      {"overflowing product", 3e38f, 1.0f, 1000.0f, 254, 1, 254},
  };
  for (const LevelCase& c : cases)
    EXPECT_EQ(int(textureLevel(c.x, c.max_value, c.gain, c.cap, c.show)), c.expected) << c.what;
}

TEST(SignedTexel, ColoursOfOneEntryByHand) {
  struct Case {
    const char* what;
    float entry[3];
    int channels, shows[3], decades;
    int r, g, b;  // 255 × warm (1, 0.5, 0) or cool (0, 0.5, 1) × magnitude, truncated, at most the cap 254
  } cases[] = {
      {"positive", {0.2f, 0.2f, 0.2f}, 3, {1, 1, 1}, 0, 102, 51, 0},  // 0.4 after max 1, gain 2
      {"negative", {-0.2f, -0.2f, -0.2f}, 3, {1, 1, 1}, 0, 0, 51, 102},
      {"zero", {0.0f, 0.0f, 0.0f}, 3, {1, 1, 1}, 0, 0, 0, 0},
      {"above the top, capped", {-5.0f, -5.0f, -5.0f}, 3, {1, 1, 1}, 0, 0, 127, 254},
      // The mean of the shown channels: (0.3 − 0.1) / 2 × 2, the red channel hidden.
      {"mean of the shown", {9.0f, 0.3f, -0.1f}, 3, {0, 1, 1}, 0, 51, 25, 0},
      {"channels cancel", {0.25f, -0.25f, 0.0f}, 3, {1, 1, 1}, 0, 0, 0, 0},
      {"none shown", {0.3f, 0.3f, 0.3f}, 3, {0, 0, 0}, 0, 0, 0, 0},
      {"grey", {-0.25f, 7.0f, 7.0f}, 1, {1, 1, 1}, 0, 0, 63, 127},  // one value: the others are not read
      // Log: 0.005 × 2 is two decades below the top of four, half way.
      {"log", {-0.005f, -0.005f, -0.005f}, 3, {1, 1, 1}, 4, 0, 63, 127},
      {"NaN", {kNaN, 0.5f, 0.5f}, 3, {1, 1, 1}, 0, 0, 0, 0},
      {"infinite", {-kInf, 0.0f, 0.0f}, 3, {1, 1, 1}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned char out[3] = {9, 9, 9};
    signedTexel(c.entry, c.channels, 1.0f, 2.0f, kTransportTextureCap, c.shows, c.decades, out);
    EXPECT_EQ(int(out[0]), c.r) << c.what;
    EXPECT_EQ(int(out[1]), c.g) << c.what;
    EXPECT_EQ(int(out[2]), c.b) << c.what;
  }
}

TEST(TextureConversion, MatchesTheLiteralLoopBitForBit) {
  // An odd texel count, so the tail after the last whole block is converted too.
  const long texels = 100003;
  std::vector<float> src(3 * texels);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.0f, 2.0f);
  for (float& v : src) v = dist(rng);
  src[0] = 2.0f;
  src[5] = 0.0f;

  // Flags other than 0 and 1 take the plain path: the level times the flag, kept to a byte as written.
  const int show_sets[][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {2, 1, 1}};
  const float gains[] = {1.0f, 0.37f, 1000.0f, 2.5f};
  for (const auto& shows : show_sets)
    for (float gain : gains)
      for (int cap : {254, 255}) {
        std::vector<unsigned char> got(3 * texels, 77), want(3 * texels, 99);
        convertTransportTexture(src.data(), got.data(), texels, 2.0f, gain, cap, shows);
        literalConversion(src.data(), want.data(), texels, 2.0f, gain, cap, shows);
        ASSERT_EQ(got, want) << "gain " << gain << " cap " << cap << " shows " << shows[0] << shows[1]
                             << shows[2];
      }
}

TEST(TextureConversion, UnalignedDestinationGivesTheSameBytes) {
  const long texels = 1000;
  std::vector<float> src(3 * texels);
  for (long n = 0; n < 3 * texels; ++n) src[n] = float(n % 97) / 96.0f;
  const int shows[3] = {1, 1, 1};
  std::vector<unsigned char> aligned(3 * texels), shifted(3 * texels + 1);
  convertTransportTexture(src.data(), aligned.data(), texels, 1.0f, 1.0f, 254, shows);
  convertTransportTexture(src.data(), shifted.data() + 1, texels, 1.0f, 1.0f, 254, shows);
  EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), shifted.begin() + 1));
  // n % 97 = 96 is the maximum: 254; 48/96 = 0.5 gives 127.
  EXPECT_EQ(int(aligned[96]), 254);
  EXPECT_EQ(int(aligned[48]), 127);
}

TEST(TextureConversion, ValuesWithoutALevelInsideAndAfterTheBlocks) {
  // 17 texels: one whole block of 16 and a tail of one, each holding every kind of value.
  const float odd[] = {kNaN, kInf, -kInf, -1.0f, -0.0f, 3e38f, 1.0f, 0.5f};
  const long texels = 17;
  std::vector<float> src(3 * texels);
  for (long n = 0; n < 3 * texels; ++n) src[n] = odd[n % 8];
  // NaN, -inf, -1 and -0 give 0; +inf and 3e38 the cap; 1.0 = max gives 254; 0.5 gives v = 127.5 → 127.
  const int expected[] = {0, 254, 0, 0, 0, 254, 254, 127};
  // Both ways through the conversion: flags 0/1, and a flag of 2 (blue levels doubled, kept to a byte).
  const int show_sets[][3] = {{1, 1, 1}, {1, 1, 2}};
  for (const auto& shows : show_sets) {
    std::vector<unsigned char> got(3 * texels);
    convertTransportTexture(src.data(), got.data(), texels, 1.0f, 1.0f, 254, shows);
    for (long n = 0; n < 3 * texels; ++n)
      EXPECT_EQ(int(got[n]), (expected[n % 8] * shows[n % 3]) & 0xFF)
          << "value " << n << " flag " << shows[2];
  }
}

TEST(TextureConversion, ZeroMaximumGivesLevelZeroEverywhere) {
  const long texels = 40;
  std::vector<float> src(3 * texels, 0.0f);
  src[7] = -2.0f;
  const int shows[3] = {1, 1, 1};
  std::vector<unsigned char> got(3 * texels, 9);
  convertTransportTexture(src.data(), got.data(), texels, 0.0f, 1000.0f, 254, shows);
  for (long n = 0; n < 3 * texels; ++n) EXPECT_EQ(int(got[n]), 0) << "value " << n;
}

TEST(OverviewConversion, TakesEveryStriddenElementWithTheFullCap) {
  const long n2 = long(kDefaultGridSide) * kDefaultGridSide;
  // Whole-size matrix; only the sampled elements and their neighbours are set.
  std::vector<float> src(matrixFloats(), 0.0f);
  auto at = [&](long i, long o, int c) -> float& { return src[(i * n2 + o) * 3 + c]; };
  for (long r = 0; r < 256; ++r)
    for (long q = 0; q < 256; ++q)
      for (int c = 0; c < 3; ++c) {
        // With max 255 and gain 1 the level of L + 0.5 is L.
        at(16 * r, 16 * q, c) = float((r + 2 * q + c) % 256) + 0.5f;
        at(16 * r + 1, 16 * q, c) = 200.5f;  // neighbours that a wrong stride would pick
        at(16 * r, 16 * q + 1, c) = 100.5f;
      }
  at(0, 0, 0) = 300.0f;  // above the top: the overview keeps 255, not the main texture's 254
  const int shows[3] = {1, 0, 1};
  std::vector<unsigned char> dst(kSmallTexBytes, 1);
  convertOverviewTexture(src.data(), dst.data(), 255.0f, 1.0f, shows);
  for (long r = 0; r < 256; ++r)
    for (long q = 0; q < 256; ++q)
      for (int c = 0; c < 3; ++c) {
        int expected = c == 1 ? 0 : int((r + 2 * q + c) % 256);
        if (r == 0 && q == 0 && c == 0) expected = 255;
        ASSERT_EQ(int(dst[(r * 256 + q) * 3 + c]), expected) << "texel " << r << "," << q << " channel " << c;
      }
}
}  // namespace

namespace {
// The largest byte of the 2^d × 2^d block of a side × side RGB texture, straight from level 0.
unsigned char blockMaximum(const std::vector<unsigned char>& level0, int side, int d, int r, int q, int c) {
  const int n = 1 << d;
  unsigned char largest = 0;
  for (int i = r * n; i < (r + 1) * n; ++i)
    for (int o = q * n; o < (q + 1) * n; ++o)
      largest = std::max(largest, level0[(std::size_t(i) * side + o) * 3 + c]);
  return largest;
}

TEST(PooledLevels, EveryLevelHoldsItsBlocksLargestByteAsAPlainLoopFindsIt) {
  // Sparse bright bytes over a dim background, so most blocks' maxima differ from their corner samples;
  // sides with rows shorter and longer than the sixteen-byte steps and not a multiple of them.
  for (int side : {2, 4, 8, 64, 512}) {
    std::mt19937 rng(side);
    std::vector<unsigned char> level0(std::size_t(3) * side * side);
    for (auto& byte : level0) byte = (rng() % 97 == 0) ? (unsigned char)(200 + rng() % 55) : rng() % 20;
    std::vector<unsigned char> levels(std::size_t(pooledLevelsBytes(side)), 0xAA);
    buildPooledLevels(level0.data(), side, levels.data());
    ASSERT_EQ(pooledLevelCount(side), int(std::log2(side)));
    for (int d = 1; d <= pooledLevelCount(side); ++d) {
      const int s = side >> d;
      const unsigned char* level = levels.data() + pooledLevelOffset(side, d);
      for (int r = 0; r < s; ++r)
        for (int q = 0; q < s; ++q)
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(int(level[(r * s + q) * 3 + c]), int(blockMaximum(level0, side, d, r, q, c)))
                << "side " << side << " level " << d << " texel " << r << "," << q << " channel " << c;
    }
  }
}

TEST(PooledLevels, StorageIsAThirdOfTheTexture) {
  // 4096² texels: the levels below add (4096² − 1) / 3 texels, a third of level 0 less one texel.
  EXPECT_EQ(pooledLevelsBytes(4096), 3L * (4096L * 4096 - 1) / 3);
  EXPECT_EQ(pooledLevelOffset(4096, 1), 0);
  EXPECT_EQ(pooledLevelOffset(4096, 2), 3L * 2048 * 2048);
  EXPECT_EQ(pooledLevelCount(4096), 12);
  EXPECT_EQ(pooledLevelCount(256), 8);
}

TEST(PooledLevels, DrawnLevelIsTheSmallestWithAtMostOneTexelPerPixel) {
  struct Case {
    double texels, pixels;
    int max_level, expected;
  } cases[] = {
      {4096, 442.7, 12, 4},  // the whole matrix in the default main view: 9.25 texels a pixel, 16 ≥ 9.25
      {4096, 4096, 12, 0},   // one texel per pixel: level 0, drawn as before
      {4096, 8000, 12, 0},   // magnified
      {4096, 4095, 12, 1},   // just over one texel per pixel
      {4096, 2048, 12, 1},   // exactly two
      {4096, 2047, 12, 2},  {256, 146, 8, 1},  // the overview thumbnail
      {4096, 1, 3, 3},                         // capped at the last level the caller has
  };
  for (const Case& c : cases)
    EXPECT_EQ(pooledLevelFor(c.texels, c.pixels, c.max_level), c.expected) << c.texels << " on " << c.pixels;
}
}  // namespace
