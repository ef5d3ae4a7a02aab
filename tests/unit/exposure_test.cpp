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

// A capture of real values: peaks of 5, most entries between 0.05 and 1, zeros where nothing is lit.
std::vector<float> realCapture() {
  std::vector<float> values;
  for (int k = 0; k < 4000; ++k) values.push_back(k % 4 == 0 ? 0.0f : 0.05f + float(k % 20) * 0.05f);
  for (int k = 0; k < 10; ++k) values.push_back(5.0f);
  return values;
}

TEST(MatrixGain, AutomaticGainShowsThePercentileOfTheNonZeroValuesWhite) {
  // 3000 non-zero values 0.05 .. 1 (150 of each 20th) and 10 peaks of 5: the 2995th of the 3010 non-zero
  // values by nearest rank is 1, so range top 5 / 1 = 5; the zeros do not pull it down.
  const std::vector<float> capture = realCapture();
  EXPECT_EQ(autoMatrixGain(capture, 5.0f), 5.0);
  // Three significant digits: 5 / 0.7 = 7.142857... shows as 7.14.
  EXPECT_EQ(autoMatrixGain({0.7f, 0.0f, NAN, 0.7f}, 5.0f), 7.14);
  // Held to the knob's range; none when no value is positive.
  EXPECT_EQ(autoMatrixGain({1e-12f, 1e-12f}, 5.0f), 1e6);
  EXPECT_EQ(autoMatrixGain({100.0f}, 0.01f), 1e-3);
  EXPECT_EQ(autoMatrixGain({0.0f, 0.0f, NAN}, 5.0f), 0.0);
  EXPECT_EQ(autoMatrixGain({-1.0f, -2.0f}, 5.0f), 0.0);
}

TEST(MatrixGain, StartGainIsThePercentileOnlyWhenTheWrittenGainShowsMostEntriesWhite) {
  // At gain 1000 and range top 5, an entry is white from 5 / 1000 = 0.005 on.
  const std::vector<float> capture = realCapture();
  EXPECT_TRUE(gainShowsMostWhite(capture, 5.0f, kWrittenStartGain));
  // Half of the non-zero entries white is not more than half; one more is.
  std::vector<float> half = {0.0f, 0.0f, 0.001f, 0.001f, 0.01f, 0.01f};
  EXPECT_FALSE(gainShowsMostWhite(half, 5.0f, kWrittenStartGain));
  half.push_back(0.01f);
  EXPECT_TRUE(gainShowsMostWhite(half, 5.0f, kWrittenStartGain));
  // Just below the threshold is not white (the level truncates below the cap).
  EXPECT_FALSE(gainShowsMostWhite({0.00499f, 0.00499f}, 5.0f, kWrittenStartGain));

  struct Case {
    const char* what;
    double given;
    bool text;
    std::vector<float> sample;
    double gain;
    bool automatic;
  } cases[] = {
      {"a real capture", 0, false, capture, 5.0, true},
      {"the same values in the text files", 0, true, capture, kWrittenStartGain, false},
      {"--gain wins over the values", 0.25, false, capture, 0.25, false},
      {"--gain wins for the text files", 20, true, capture, 20, false},
      {"a matrix the written gain shows", 0, false, {0.0f, 0.0001f, 0.002f, 1.0f}, kWrittenStartGain, false},
      {"no non-zero value", 0, false, {0.0f, 0.0f}, kWrittenStartGain, false},
      // An identity: its ones are white at 1000 and at the automatic gain 1 alike.
      {"an identity", 0, false, {0.0f, 5.0f, 0.0f, 0.0f, 5.0f, 0.0f}, kWrittenStartGain, false},
  };
  for (const Case& c : cases) {
    const StartGain start = chooseStartGain(c.given, c.text, c.sample, 5.0f);
    EXPECT_EQ(start.gain, c.gain) << c.what;
    EXPECT_EQ(start.automatic, c.automatic) << c.what;
  }
}

TEST(MatrixGain, ASampleIsTheWholeSmallMatrixOrEvenRunsOfALargeOne) {
  std::vector<float> small(1000);
  for (std::size_t k = 0; k < small.size(); ++k) small[k] = float(k);
  EXPECT_EQ(matrixGainSample(small.data(), long(small.size())), small);
  // A large one: kGainSampleRuns runs of kGainSampleRun contiguous floats, the first at the start and
  // the last ending at the end.
  const long count = kGainSampleRuns * kGainSampleRun * 5 + 77;
  std::vector<float> large(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) large[std::size_t(k)] = float(k);  // exact: fewer than 2^24
  const std::vector<float> sample = matrixGainSample(large.data(), count);
  ASSERT_EQ(long(sample.size()), kGainSampleRuns * kGainSampleRun);
  EXPECT_EQ(sample.front(), 0.0f);
  EXPECT_EQ(sample.back(), large.back());
  for (long r = 0; r < kGainSampleRuns; ++r)
    for (long k = 1; k < kGainSampleRun; ++k)
      ASSERT_EQ(sample[std::size_t(r * kGainSampleRun + k)],
                sample[std::size_t(r * kGainSampleRun)] + float(k))
          << "run " << r;
}
