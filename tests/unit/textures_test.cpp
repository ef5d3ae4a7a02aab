// Matrix texture levels: the per-value arithmetic and the pooled level a view draws at.
#include "render/textures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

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
