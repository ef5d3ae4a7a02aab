// Exposure of the images: the percentile of the finite values, the automatic scale, the steps by hand.
#include "render/exposure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(Exposure, PercentileByNearestRankOfTheFiniteValues) {
  // 1, 2, ..., 200 shuffled by a stride, with NaN and infinities among them that do not count.
  std::vector<float> values;
  for (int k = 0; k < 200; ++k) values.push_back(float((k * 37) % 200 + 1));
  values.insert(values.begin() + 50, NAN);
  values.push_back(INFINITY);
  values.push_back(-INFINITY);
  struct Case {
    double fraction;
    float want;  // the ceil(fraction × 200)-th smallest, by hand
  } cases[] = {{0.995, 199},
               {0.5, 100},
               {1.0, 200},
               {0.001, 1},
               {0.0, 1},
               // ranks that are not whole round up: 66.66 → 67, 199.02 → 200
               {0.3333, 67},
               {0.9951, 200}};
  for (const Case& c : cases)
    EXPECT_EQ(finitePercentile(values.data(), long(values.size()), c.fraction), c.want) << c.fraction;
  const float none[] = {NAN, INFINITY};
  EXPECT_EQ(finitePercentile(none, 2, 0.5), 0.0f);
  EXPECT_EQ(finitePercentile(none, 0, 0.5), 0.0f);
}

TEST(Exposure, AutomaticScaleMapsTheHighPercentileToWhite) {
  // A relit image near 2: 1000 values of 2 and 9 of 1000 (a few hot pixels above the 99.5 % rank).
  std::vector<float> relit(1000, 2.0f);
  for (int k = 0; k < 4; ++k) relit[k * 100] = 1000.0f;
  EXPECT_EQ(autoExposureScale(relit.data(), long(relit.size())), 0.5f);
  // Black, negative or empty images keep the scale 1; a tiny top value whose reciprocal overflows too.
  const std::vector<float> black(64, 0.0f), negative(64, -3.0f), tiny(64, 1e-39f);
  EXPECT_EQ(autoExposureScale(black.data(), 64), 1.0f);
  EXPECT_EQ(autoExposureScale(negative.data(), 64), 1.0f);
  EXPECT_EQ(autoExposureScale(tiny.data(), 64), 1.0f);
  EXPECT_EQ(autoExposureScale(nullptr, 0), 1.0f);
}

TEST(Exposure, StepsHalveAndDoubleFromTheWrittenOrTheAutomaticScale) {
  struct Case {
    int automatic, steps;
    float auto_scale, want;
  } cases[] = {{0, 0, 0.43f, 1.0f},  {0, -1, 0.43f, 0.5f},    {0, 3, 0.43f, 8.0f},
               {1, 0, 0.43f, 0.43f}, {1, -2, 0.43f, 0.1075f}, {1, 1, 0.43f, 0.86f}};
  for (const Case& c : cases)
    EXPECT_EQ(exposureScale(c.automatic, c.steps, c.auto_scale), c.want) << c.automatic << " " << c.steps;
  char text[16];
  exposureLabel(0.4321f, text, sizeof text);
  EXPECT_STREQ(text,
               "\xD7"
               "0.432");
  exposureLabel(1.0f, text, sizeof text);
  EXPECT_STREQ(text,
               "\xD7"
               "1");
}

}  // namespace
