// The display curves every picture of a value goes through, shared by the matrix texture, the views and
// the saved pictures: the log display here beside the written linear and gamma ones (save_files.h).
#pragma once

// Log display: the share of the way up of a value v relative to the top of its range (1 is the top), over
// `decades` decades below it: 1 + log10(v) / decades, held to 0 .. 1. The top and above are 1, 10^-decades
// and below (zero, negative values, NaN) 0, +inf 1.
float logFraction(float v, int decades);
