// Exposure of the images (input, output, dual image, camera light, and the images of the main view's
// modes 2 to 5): a display scale of their own, apart from the matrix gain. The written display shows
// every value as it is, clamped at 1; automatic exposure maps a high percentile of the image's finite
// values to white; halving and doubling by hand go from there.
//
// Plain arithmetic: the views and the saved pictures multiply each value by exposureScale before its
// gamma and clamping.
#pragma once

#include <vector>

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

// ---- The matrix gain (Tfactor) from the matrix's values ----
//
// The same rule for the matrix: its kExposurePercentile value shows at full brightness. 'e' over the main
// view or the overview sets the gain so; start-up does when the written start gain would show most of the
// matrix white (real-valued captures, peaks of a few units), unless the data set is the written text files.

// The start-up gain of the written display.
constexpr double kWrittenStartGain = 1000.0;
// A matrix of up to this many floats is sampled whole; a larger one in kGainSampleRuns runs of
// kGainSampleRun contiguous floats, spread evenly over it.
constexpr long kGainSampleRuns = 1024, kGainSampleRun = 1024;

// The floats the gain is chosen from: all of values[0 .. count) when there are at most kGainSampleRuns ·
// kGainSampleRun, else evenly spread runs of contiguous floats. Runs of whole pages, not a stride: a
// mapped matrix of gigabytes then reads some 4 MiB at open instead of every page.
std::vector<float> matrixGainSample(const float* values, long count);
// The gain that shows the kExposurePercentile value of the sample's finite non-zero values at full
// brightness (value / range_top × gain = 1): range_top / that value, to three significant digits and held
// to the gain knob's range; 0 when there is no such positive value. Zeros are left out: they are the
// matrix's empty part, and would hold the percentile of a sparse matrix at 0.
double autoMatrixGain(const std::vector<float>& sample, float range_top);
// True when `gain` draws more than half of the sample's finite non-zero values at full brightness, the
// level at the cap of textureLevel.
bool gainShowsMostWhite(const std::vector<float>& sample, float range_top, double gain);

// The gain the viewer opens with, and whether it is the automatic one (start-up then says so).
struct StartGain {
  double gain = kWrittenStartGain;
  bool automatic = false;
};
// `given` (--gain, 0 when not given) wins; else the written start gain for the written text files
// (`text_form`), when it shows at most half of the entries white, or when autoMatrixGain would too (a
// matrix of mostly one value, such as an identity); else autoMatrixGain.
StartGain chooseStartGain(double given, bool text_form, const std::vector<float>& sample, float range_top);
