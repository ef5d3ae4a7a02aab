/*
 * Turns values into brightness or signed colour, and bar positions back into values; with decades
 * above 0, the bar's powers of ten invert logFraction's logarithm.
 */
#include "transport/display_map.h"

#include <cmath>

float logFraction(float v, int decades) {
  // Negated so that NaN also gives 0.
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  // With 4 decades, 0.01 gives 1 - 2/4 = 0.5.
  const float f = 1.0f + float(std::log10(double(v))) / float(decades);
  return f > 0.0f ? f : 0.0f;
}

void signedColour(float v, int decades, float rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0.0f;
  if (!std::isfinite(v) || v == 0.0f) return;
  const float a = std::fabs(v);
  const float m = decades > 0 ? logFraction(a, decades) : (a < 1.0f ? a : 1.0f);
  const float hue[2][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 1.0f}};
  for (int c = 0; c < 3; ++c) rgb[c] = hue[v < 0.0f][c] * m;
}

float signedValue(const float v[3], const int shows[3]) {
  float sum = 0.0f;
  int n = 0;
  for (int c = 0; c < 3; ++c)
    if (shows[c]) sum += v[c], ++n;
  return n ? sum / float(n) : 0.0f;
}

double barValue(int level, double top, double gamma, int decades) {
  const double f = double(level) / 255.0;
  if (decades > 0) return top * std::pow(10.0, (f - 1.0) * double(decades));
  return top * std::pow(f, 1.0 / gamma);
}

// The half step keeps the bar symmetric about zero: levels 127 and 128 give -1/256 and +1/256.
float signedBarFraction(int level) { return (float(level) + 0.5f) / 128.0f - 1.0f; }

double signedBarValue(double f, double top, int decades) {
  // Without this, the logarithmic branch would give zero the magnitude top / 10^decades.
  if (f == 0.0) return 0.0;
  const double a = std::fabs(f);
  const double magnitude = decades > 0 ? top * std::pow(10.0, (a - 1.0) * double(decades)) : top * a;
  return f < 0.0 ? -magnitude : magnitude;
}
