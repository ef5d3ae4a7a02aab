// The data set files: mask.txt, TR.txt, TG.txt and TB.txt in the working directory, one number per line.
//
// Loading fills input_mask and T, finds maxTvalue, copies T into outputT, sets the input from the mask,
// relights and fills the ramps with the identity. Every line converts exactly as "%f" (strtof) does.
// A missing, unreadable or short file, a line without a number or a line over 998 characters is an
// error: one message naming the file and the 1-based line, and nothing is half-used.
#pragma once

#include <string>

// Converts one line (without its line end) as "%f" does. Returns false when the line holds no number.
bool parseLine(const char* begin, const char* end, float* value);

// Reads the first `count` lines of the file at `path` into dst[0], dst[stride], dst[2·stride], ...
// When maxValue is not null it is raised to every value v with *maxValue < v. On failure returns false
// and sets `error` to one line such as "TR.txt: line 12: no number".
bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error);

// The whole start-up load from the working directory, into the allocated buffers. On failure returns
// false with the message in `error`.
bool loadDataSet(std::string* error);
