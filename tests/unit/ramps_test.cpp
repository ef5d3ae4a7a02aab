// Colour ramps from the range handles: range levels, labels, stretch and Exclusion tables, the blue range
// clearing every channel, hidden channels.
#include "render/ramps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
struct Ramps {
  unsigned char r[256], g[256], b[256];
  RampLabels labels[3];
  const unsigned char* channel(int c) const { return c == 0 ? r : (c == 1 ? g : b); }
};

Ramps build(const RampChannel (&channels)[3], int exclusion) {
  Ramps out;
  for (int k = 0; k < 256; ++k) out.r[k] = out.g[k] = out.b[k] = 123;  // every entry must be rewritten
  unsigned char* const ramps[3] = {out.r, out.g, out.b};
  computeRamps(channels, exclusion, ramps, out.labels);
  return out;
}

Ramps buildUniform(float bot, float top, int exclusion) {
  const RampChannel channels[3] = {{bot, top, 1}, {bot, top, 1}, {bot, top, 1}};
  return build(channels, exclusion);
}

// The single-precision handle just below the panel's top end, the highest a drag can set.
const float kBelowTop = std::nextafter(-0.42f, -1.0f);

// The range level by its rule in exact arithmetic: the handle's single-precision value plus 0.9, times
// 255 / 0.48 = 531.25 (exact), rounded once to float. Long double carries 64 bits, far more than needed.
float exactRangeLevel(float y) { return float((0.9L + static_cast<long double>(y)) * 531.25L); }

TEST(RangeLevel, EndPointsOfTheHandleInterval) {
  const struct {
    float y;
    double hand;  // worked by hand from the handle's single-precision value
  } cases[] = {
      {-0.9f, 1.2665987e-05},    // -0.9f = -0.8999999762, 2.384e-08 above -0.9: just above 0
      {-0.42f, 255.0},           // -0.42f = -0.4199999869: 255.000007, rounds to 255
      {kBelowTop, 254.9999911},  // -0.4200000167: the float below 255, 254.99998
      {-0.8f, 53.1249937},       // 0.0999999881 × 531.25
      {-0.5f, 212.5},            // exact
      {-0.68f, 116.8749962},     // 0.2199999928 × 531.25, rounds to 116.875
      {-0.66f, 127.4999861},     // 0.2399999738 × 531.25
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rangeLevel(c.y), exactRangeLevel(c.y)) << c.y;
    EXPECT_NEAR(rangeLevel(c.y), c.hand, 2e-5) << c.y;
  }
  EXPECT_GT(rangeLevel(-0.9f), 0.0f);
  EXPECT_EQ(rangeLevel(-0.42f), 255.0f);
  EXPECT_LT(rangeLevel(kBelowTop), 255.0f);
}

TEST(Ramps, DefaultHandlesGiveTheIdentityInBothModes) {
  for (int exclusion : {0, 1}) {
    const Ramps out = buildUniform(-0.9f, -0.42f, exclusion);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k <= 254; ++k)
        ASSERT_EQ(int(out.channel(c)[k]), k) << "mode " << exclusion << " k " << k;
      EXPECT_EQ(int(out.channel(c)[255]), 254) << "entry 255 repeats entry 254";
      EXPECT_EQ(out.labels[c].bot, 0);
      EXPECT_EQ(out.labels[c].top, 255);
    }
  }
}

TEST(Ramps, NarrowRangeInExclusionModeKeepsTheLevels) {
  // b = 53.124992, t = 212.5: entries 53..212 keep their level, everything else is black.
  const Ramps out = buildUniform(-0.8f, -0.5f, 1);
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 256; ++k) ASSERT_EQ(int(out.channel(c)[k]), (k >= 53 && k <= 212) ? k : 0) << k;
    EXPECT_EQ(out.labels[c].bot, 52);   // floor(53.12) - 1
    EXPECT_EQ(out.labels[c].top, 213);  // ceil(212.5)
  }
}

TEST(Ramps, NarrowRangeInStretchModeSpansFullContrast) {
  // span = trunc(212.5 - 53.124992) = 159, scale = 255/159 = 1.6037736.
  const Ramps out = buildUniform(-0.8f, -0.5f, 0);
  for (int c = 0; c < 3; ++c) {
    const unsigned char* e = out.channel(c);
    EXPECT_EQ(int(e[53]), 0);     // (53 − b) × scale is negative
    EXPECT_EQ(int(e[54]), 1);     // 0.875 × 1.6038 = 1.40
    EXPECT_EQ(int(e[55]), 3);     // 1.875 × 1.6038 = 3.01
    EXPECT_EQ(int(e[100]), 75);   // 46.875 × 1.6038 = 75.18
    EXPECT_EQ(int(e[212]), 254);  // 158.875 × 1.6038 = 254.80
    for (int k = 0; k <= 53; ++k) EXPECT_EQ(int(e[k]), 0) << k;
    for (int k = 213; k <= 255; ++k) EXPECT_EQ(int(e[k]), 0) << k;
    EXPECT_EQ(out.labels[c].bot, 52);
    EXPECT_EQ(out.labels[c].top, 213);
  }
}

TEST(Ramps, TinyRangeIsClampedAtTheTop) {
  // b = 116.875, t = 127.49998, span 10, scale 25.5: (k − 116.875) × 25.5 for k = 117..127, the last one
  // 258.1 clamped to 255.
  const Ramps out = buildUniform(-0.68f, -0.66f, 0);
  const int expected[] = {3, 28, 54, 79, 105, 130, 156, 181, 207, 232, 255};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 256; ++k) {
      const int want = (k >= 117 && k <= 127) ? expected[k - 117] : 0;
      ASSERT_EQ(int(out.channel(c)[k]), want) << "channel " << c << " k " << k;
    }
    EXPECT_EQ(out.labels[c].bot, 115);  // floor(116.875) - 1
    EXPECT_EQ(out.labels[c].top, 128);  // ceil(127.49998)
  }
}

TEST(Ramps, LoweredUpperHandleBlacksOutTheTop) {
  // Lower handle at the bottom (b ≈ 1.27e-5), upper at -0.5 (t = 212.5): span 212, scale 255/212 = 1.2028.
  for (int exclusion : {0, 1}) {
    const Ramps out = buildUniform(-0.9f, -0.5f, exclusion);
    const unsigned char* e = out.channel(0);
    EXPECT_EQ(int(e[1]), 1);
    EXPECT_EQ(int(e[100]), exclusion ? 100 : 120);  // 100 × 1.2028 = 120.28
    EXPECT_EQ(int(e[211]), exclusion ? 211 : 253);  // 211 × 1.2028 = 253.80
    EXPECT_NE(int(e[212]), 0);                      // 212 is still inside the range (t = 212.5)
    for (int k = 213; k <= 255; ++k) EXPECT_EQ(int(e[k]), 0) << "mode " << exclusion << " k " << k;
    EXPECT_EQ(out.labels[0].top, 213);
  }
}

TEST(Ramps, UpperHandleJustBelowTheTopStillFillsEntry255FromEntry254) {
  // t = 254.99998: the fill stops at 254 and entry 255 takes entry 254.
  for (int exclusion : {0, 1}) {
    const Ramps out = buildUniform(-0.9f, kBelowTop, exclusion);
    EXPECT_EQ(int(out.r[254]), 254) << exclusion;  // stretch: 254 × 255/254 = 255 × (1 − 5e-8) → 254
    EXPECT_EQ(int(out.r[255]), 254) << exclusion;
    EXPECT_EQ(out.labels[0].top, 255);
  }
}

TEST(Ramps, StretchModeClearsEveryChannelOutsideTheBlueRange) {
  const RampChannel channels[3] = {{-0.9f, -0.42f, 1}, {-0.9f, -0.42f, 1}, {-0.8f, -0.5f, 1}};
  const Ramps stretch = build(channels, 0);
  for (int c = 0; c < 2; ++c) {
    const unsigned char* e = stretch.channel(c);
    // Their own stretch (scale 255/254) inside 54..212 ...
    EXPECT_EQ(int(e[54]), 54);
    EXPECT_EQ(int(e[150]), 150);
    EXPECT_EQ(int(e[212]), 212);
    // ... and black outside: below b = 53.12 (53 included) and from trunc(212.5 + 1) = 213 on.
    for (int k = 0; k <= 53; ++k) EXPECT_EQ(int(e[k]), 0) << "channel " << c << " k " << k;
    for (int k = 213; k <= 255; ++k) EXPECT_EQ(int(e[k]), 0) << "channel " << c << " k " << k;
    EXPECT_EQ(stretch.labels[c].bot, 0);
    EXPECT_EQ(stretch.labels[c].top, 255);
  }
  EXPECT_EQ(int(stretch.b[54]), 1);

  // Exclusion mode leaves red and green alone: non-zero on 1..255.
  const Ramps exclusion = build(channels, 1);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(int(exclusion.channel(c)[0]), 0);
    for (int k = 1; k <= 254; ++k) ASSERT_EQ(int(exclusion.channel(c)[k]), k) << k;
    EXPECT_EQ(int(exclusion.channel(c)[255]), 254);
  }
  EXPECT_EQ(int(exclusion.b[52]), 0);
  EXPECT_EQ(int(exclusion.b[53]), 53);
}

TEST(Ramps, HiddenChannelIsBlackInBothModes) {
  for (int hidden = 0; hidden < 3; ++hidden)
    for (int exclusion : {0, 1}) {
      RampChannel channels[3] = {{-0.9f, -0.42f, 1}, {-0.9f, -0.42f, 1}, {-0.9f, -0.42f, 1}};
      channels[hidden].show = 0;
      const Ramps out = build(channels, exclusion);
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 256; ++k) {
          const int want = c == hidden ? 0 : (k == 255 ? 254 : k);
          ASSERT_EQ(int(out.channel(c)[k]), want)
              << "hidden " << hidden << " mode " << exclusion << " c " << c;
        }
      EXPECT_EQ(out.labels[hidden].top, 255);  // labels do not depend on the show flag
    }
}
}  // namespace

namespace {
// An upper handle exactly on a whole level (a handle position the pointer reaches at some window size):
// that level is inside the range, so it keeps its full brightness in both modes and the next is cleared.
TEST(Ramps, UpperHandleOnAWholeLevelKeepsThatLevel) {
  float top = -0.6f;
  while (rangeLevel(top) != std::floor(rangeLevel(top))) top = std::nextafter(top, 0.0f);
  const int t = int(rangeLevel(top));
  ASSERT_GT(t, 100);
  ASSERT_LT(t, 254);
  for (int exclusion : {0, 1}) {
    const RampChannel channels[3] = {{-0.9f, top, 1}, {-0.9f, top, 1}, {-0.9f, top, 1}};
    std::vector<unsigned char> r(256), g(256), b(256);
    unsigned char* const ramps[3] = {r.data(), g.data(), b.data()};
    RampLabels labels[3];
    computeRamps(channels, exclusion, ramps, labels);
    for (int c = 0; c < 3; ++c) {
      // Stretched, level t is t · 255 / t in single precision: 255 or a rounding short of it.
      if (exclusion)
        EXPECT_EQ(int(ramps[c][t]), t) << "channel " << c;
      else
        EXPECT_GE(int(ramps[c][t]), 254) << "channel " << c;
      EXPECT_EQ(int(ramps[c][t + 1]), 0) << "exclusion " << exclusion << ", channel " << c;
    }
    EXPECT_EQ(labels[0].top, t);
  }
}
}  // namespace
