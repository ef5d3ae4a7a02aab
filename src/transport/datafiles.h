// The data set files: mask.txt, TR.txt, TG.txt and TB.txt in the working directory, one number per line.
//
// Loading fills input_mask and T, finds maxTvalue, copies T into outputT, sets the input from the mask,
// relights and fills the ramps with the identity. Every line converts exactly as "%f" (strtof) does.
// A missing, unreadable or short file, a line without a number or a line over 998 characters is an
// error: one message naming the file and the 1-based line, and nothing is half-used.
//
// Files are read in blocks by parallel slices, and each block is parsed in parallel pieces split at line
// ends; the result is bit-identical to reading the file line by line. Loading holds one block buffer
// (kLoadBlockBytes plus one line) above the destination buffers, never a whole file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The longest line content (before "\n" or "\r\n") that a line may hold.
constexpr int kMaxLineChars = 998;
// Bytes read from a file per block.
constexpr std::size_t kLoadBlockBytes = std::size_t(32) << 20;

// Where the "loading TR.txt  37%" line goes by default: stderr when it is a terminal, else nowhere.
FILE* defaultProgressStream();

struct LoadOptions {
  std::size_t block_bytes = kLoadBlockBytes;  // tests use tiny blocks to cross many block ends cheaply
  FILE* progress = defaultProgressStream();   // null: no progress line
};

// Converts one line (without its line end) as "%f" does. Returns false when the line holds no number.
bool parseLine(const char* begin, const char* end, float* value);

// Reads the first `count` lines of the file at `path` into dst[0], dst[stride], dst[2·stride], ...
// When maxValue is not null it is raised to every value v with *maxValue < v (only on success). On
// failure returns false and sets `error` to one line such as "TR.txt: line 12: no number". Lines after
// the first `count` are neither read nor checked.
bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error,
                   const LoadOptions& options = LoadOptions());

// The whole start-up load from the working directory, into the allocated buffers. On failure returns
// false with the message in `error`.
bool loadDataSet(std::string* error);
