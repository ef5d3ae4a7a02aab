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
