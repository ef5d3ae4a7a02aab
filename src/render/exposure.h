// Exposure of the images (input, output, dual image, camera light, and the images of the main view's
// modes 2 to 5): a display scale of their own, apart from the matrix gain. The written display shows
// every value as it is, clamped at 1; automatic exposure maps a high percentile of the image's finite
// values to white; halving and doubling by hand go from there.
//
// Plain arithmetic: the views and the saved pictures multiply each value by exposureScale before its
// gamma and clamping.
#pragma once

// The share of an image's finite values that automatic exposure keeps below white.
constexpr double kExposurePercentile = 0.995;

// The value at `fraction` (0 .. 1] of the finite values in values[0 .. count) sorted ascending, by nearest
// rank: the ceil(fraction · n)-th smallest of the n finite values; 0 when there is none.
float finitePercentile(const float* values, long count, double fraction);
// The scale that maps the image's kExposurePercentile value to 1: its reciprocal, 1 when that value is
// not positive (a black image stays black at scale 1) or its reciprocal is not finite.
float autoExposureScale(const float* values, long count);
// The scale in use: 1 in the written display, the automatic one with `automatic`, halved or doubled
// `steps` times (negative halves).
float exposureScale(int automatic, int steps, float auto_scale);
// The label a view shows for a scale: "×0.43" (three significant digits; the sign in Latin-1).
void exposureLabel(float scale, char* text, int size);
