// The value-file reader: the first lines of a text file, one number per line, into a strided buffer.
//
// Every line converts exactly as "%f" (strtof) does (formats/parse_line.h); a UTF-8 byte-order mark at
// the start of the file, as some editors write, is skipped. A missing, unreadable or
// short file, a line without a number or a line over 998 characters is an error: one message naming the
// file and the 1-based line, and nothing is half-used.
//
// Files are read in blocks by parallel slices, and each block is parsed in parallel pieces split at line
// ends; the result is bit-identical to reading the file line by line. Loading holds one block buffer
// (kLoadBlockBytes plus one line) above the destination buffer, never a whole file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "formats/progress.h"

// Bytes read from a file per block, and at least per parallel slice of a block.
constexpr std::size_t kLoadBlockBytes = std::size_t(32) << 20;
constexpr std::size_t kLoadSliceBytes = std::size_t(1) << 20;

// Values that are not finite (NaN or an infinity), kept as read: how many, and the 0-based index (line
// or element) of the first. The viewer warns about them but shows the rest of the data set.
struct NonFiniteValues {
  long count = 0;
  long first = -1;
};

struct LoadOptions {
  std::size_t block_bytes = kLoadBlockBytes;  // tests use tiny blocks to cross many block ends cheaply
  std::size_t slice_bytes = kLoadSliceBytes;  // and tiny slices to parse a small file in many pieces
  FILE* progress = defaultProgressStream();   // the "loading TR.txt  37%" line's; null: none
  ProgressTiming progress_timing = defaultProgressTiming();
  // Refuse anything but a regular file (a FIFO, a device, a socket) without blocking on it; else a
  // pipe is read as a stream.
  bool regular_only = false;
  NonFiniteValues* non_finite = nullptr;  // when not null: filled on success
};

// The data set's maximum counts finite values only: +inf would leave the texture no scale.
inline bool raisesMax(float max, float v) { return max < v && v < std::numeric_limits<float>::infinity(); }

// Reads the first `count` lines of the file at `path` into dst[0], dst[stride], dst[2·stride], ...
// When maxValue is not null it is raised to every finite value v with *maxValue < v (only on success). On
// failure returns false and sets `error` to one line such as "TR.txt: line 12: no number". Lines after
// the first `count` are neither read nor checked.
bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error,
                   const LoadOptions& options = LoadOptions());
