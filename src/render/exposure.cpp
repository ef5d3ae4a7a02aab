/*
 * Turns image or matrix values into a brightness factor taken from a high percentile, so that a
 * few outliers do not set it. Images get a power-of-two adjustable scale. The matrix gain starts
 * from a bounded sample, which chooseStartGain tests at the written gain before it derives another
 * and tests that too. The functions keep no state of their own.
 */
#include "render/exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/textures.h"
#include "state/state.h"

float finitePercentile(const float* values, long count, double fraction) {
  std::vector<float> finite;
  finite.reserve(std::size_t(std::max(0L, count)));
  for (long k = 0; k < count; ++k)
    if (std::isfinite(values[k])) finite.push_back(values[k]);
  if (finite.empty()) return 0.0f;
  const long n = long(finite.size());
  // With fraction 0.995, 300 finite values give ceil(298.5) = 299, the second largest; 10 values
  // give rank 10, the maximum.
  const long rank = std::clamp(long(std::ceil(fraction * double(n))), 1L, n);
  // Reorders only the local copy, and only far enough to put the ranked value in its place.
  std::nth_element(finite.begin(), finite.begin() + (rank - 1), finite.end());
  return finite[std::size_t(rank - 1)];
}

float autoExposureScale(const float* values, long count) {
  const float top = finitePercentile(values, count, kExposurePercentile);
  if (!(top > 0.0f)) return 1.0f;
  const float scale = 1.0f / top;
  // A tiny top such as 1e-40 has a reciprocal beyond float's range.
  return std::isfinite(scale) ? scale : 1.0f;
}

float exposureScale(int automatic, int steps, float auto_scale) {
  return std::ldexp(automatic ? auto_scale : 1.0f, steps);
}

void exposureLabel(float scale, char* text, int size) {
  std::snprintf(text, std::size_t(size), "\xD7%.3g", double(scale));
}

std::vector<float> matrixGainSample(const float* values, long count) {
  if (count <= kGainSampleRuns * kGainSampleRun)
    return std::vector<float>(values, values + std::max(0L, count));
  std::vector<float> sample(std::size_t(kGainSampleRuns * kGainSampleRun));
  // Run r starts at r / runs of the way, so the last ends inside the matrix.
  const long span = count - kGainSampleRun;
  for (long r = 0; r < kGainSampleRuns; ++r) {
    // Dividing by runs - 1 puts the last run flush with the end. Just above the limit, at 1048577
    // floats, starts lie about 1024.001 apart, so runs do not overlap.
    const long first = long(double(span) * double(r) / double(kGainSampleRuns - 1));
    std::copy(values + first, values + first + kGainSampleRun, sample.begin() + r * kGainSampleRun);
  }
  return sample;
}

double autoMatrixGain(const std::vector<float>& sample, float range_top) {
  std::vector<float> non_zero;
  for (float v : sample)
    if (v != 0.0f && std::isfinite(v)) non_zero.push_back(v);
  const float top = finitePercentile(non_zero.data(), long(non_zero.size()), kExposurePercentile);
  if (!(top > 0.0f) || !(range_top > 0.0f)) return 0.0;
  char text[32];
  // Printing and parsing back rounds the ratio: 1 / 3 becomes 0.333.
  std::snprintf(text, sizeof text, "%.3g", double(range_top) / double(top));
  return std::clamp(std::strtod(text, nullptr), std::pow(10.0, kGainLowDecade),
                    std::pow(10.0, kGainHighDecade));
}

bool gainShowsMostWhite(const std::vector<float>& sample, float range_top, double gain) {
  long non_zero = 0, white = 0;
  for (float v : sample) {
    if (v == 0.0f || !std::isfinite(v)) continue;
    ++non_zero;
    white += textureLevel(v, range_top, float(gain), kOverviewTextureCap, 1) == kOverviewTextureCap;
  }
  // Strict, so exactly half is not most, and a sample without usable values gives false.
  return 2 * white > non_zero;
}

StartGain chooseStartGain(double given, bool text_form, const std::vector<float>& sample, float range_top) {
  if (given > 0.0) return {given, false};
  // An empty StartGain carries the written gain, not marked automatic.
  if (text_form || !gainShowsMostWhite(sample, range_top, kWrittenStartGain)) return {};
  // A matrix whose entries are mostly one value (an identity, a binary scan) stays white at any gain that
  // shows its percentile white: the written gain is kept, and nothing is said.
  const double gain = autoMatrixGain(sample, range_top);
  if (!(gain > 0.0) || gainShowsMostWhite(sample, range_top, gain)) return {};
  return {gain, true};
}
