// The display curves every picture of a value goes through, shared by the matrix texture, the views and
// the saved pictures: the log display here beside the written linear and gamma ones (save_files.h).
#pragma once

// Log display: the share of the way up of a value v relative to the top of its range (1 is the top), over
// `decades` decades below it: 1 + log10(v) / decades, held to 0 .. 1. The top and above are 1, 10^-decades
// and below (zero, negative values, NaN) 0, +inf 1.
float logFraction(float v, int decades);

// Signed display: the colour of a signed value v (after gain and exposure; 1 is the top of the range) in a
// diverging map: positive values warm (1, 0.5, 0), negative ones cool (0, 0.5, 1), each scaled by the
// magnitude (|v| held at 1, or logFraction(|v|) with `decades` above 0), zero black. NaN and infinities
// are black, as in the other displays.
void signedColour(float v, int decades, float rgb[3]);
// The value a pixel of three channels shows in the signed display: the mean of its shown channels (0 when
// none is shown).
float signedValue(const float v[3], const int shows[3]);

// The colour bar: the value in data units that a ramp level (0 .. 255) stands for, given the value `top`
// at level 255 (the matrix: its maximum over the gain; an image: 1 over its exposure), the gamma of the
// picture and the log display's decades (0: off): top · (level / 255)^(1 / gamma), or with decades
// top · 10^((level / 255 − 1) · decades).
double barValue(int level, double top, double gamma, int decades);

// The signed display's colour bar: level k (0 .. 255, bottom to top) shows the signed fraction
// (k + 0.5) / 128 − 1 of the range (−1 the most negative, 1 the most positive, zero between levels 127
// and 128), coloured signedColour(fraction, 0): the map's colour of that share of the way out from zero,
// linear or log alike. signedBarValue is the value in data units at fraction f (−1 .. 1) of the bar, given
// the value `top` at its ends: 0 at 0, else sign(f) · top · |f| or, with decades, sign(f) · top ·
// 10^((|f| − 1) · decades).
float signedBarFraction(int level);
double signedBarValue(double f, double top, int decades);
