#include "render/exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

float finitePercentile(const float* values, long count, double fraction) {
  std::vector<float> finite;
  finite.reserve(std::size_t(std::max(0L, count)));
  for (long k = 0; k < count; ++k)
    if (std::isfinite(values[k])) finite.push_back(values[k]);
  if (finite.empty()) return 0.0f;
  const long n = long(finite.size());
  const long rank = std::clamp(long(std::ceil(fraction * double(n))), 1L, n);
  std::nth_element(finite.begin(), finite.begin() + (rank - 1), finite.end());
  return finite[std::size_t(rank - 1)];
}

float autoExposureScale(const float* values, long count) {
  const float top = finitePercentile(values, count, kExposurePercentile);
  if (!(top > 0.0f)) return 1.0f;
  const float scale = 1.0f / top;
  return std::isfinite(scale) ? scale : 1.0f;
}

float exposureScale(int automatic, int steps, float auto_scale) {
  return std::ldexp(automatic ? auto_scale : 1.0f, steps);
}

void exposureLabel(float scale, char* text, int size) {
  std::snprintf(text, std::size_t(size), "\xD7%.3g", double(scale));
}
