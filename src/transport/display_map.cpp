#include "transport/display_map.h"

#include <cmath>

float logFraction(float v, int decades) {
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  const float f = 1.0f + float(std::log10(double(v))) / float(decades);
  return f > 0.0f ? f : 0.0f;
}
