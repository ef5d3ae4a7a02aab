// The levels file: what a first open of a one-file matrix found (its summary, its pooled levels, the gain
// sample and the start image), kept beside the matrix so that a later open of the same file draws its
// first frame without reading the matrix.
//
// It is a folder NAME.levels beside the matrix NAME (T.npy -> T.npy.levels/), or, where the matrix's
// folder takes no new entry, CACHE/ltview/HASH-NAME.levels with CACHE $XDG_CACHE_HOME (when absolute) or
// ~/.cache and HASH the FNV-1a 64 of the matrix's real path. It holds:
//   levels.txt        "name value" lines: the version, the key, the summary, the levels' extent, the
//                     start image's key;
//   level_DI_DO.npy   float32 (rows, cols, channels): level (DI, DO) of the pyramid, the largest value of
//                     each block per channel;
//   gain_sample.npy   float32 (count,): the matrix values the start gain is chosen from;
//   start.npy         float32 (N_out, 3): the output relit under the start input (when its key is given).
// Nothing in it is trusted: every line, length and shape is checked against the matrix's header and the
// levels made over its sides, and the coarser levels against the finest; a folder that fails any check
// is named with its reason and made anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "transport/level_pyramid.h"

namespace levels_file {

// The version levels.txt starts with ("ltview levels 1"); a folder of another is made anew.
constexpr int kVersion = 1;
// The key samples the first kBlockBytes of the file and kSampledBlocks blocks of that many bytes spread
// evenly from the first to the last (the file whole when it is shorter than those together).
constexpr std::int64_t kBlockBytes = 4096;
constexpr int kSampledBlocks = 32;

// FNV-1a over `size` bytes, from `hash` (the offset basis 0xcbf29ce484222325 to start).
std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ULL);

// The key lines of the matrix file at `path` read with `options` as `layout`: its size, its modification
// time in nanoseconds, the options that change what is read, the resolved grids, channels and pixel
// orders, and the checksums of its header block and of its sampled blocks. False with one line in
// `error` when the file cannot be read.
bool matrixKey(const std::string& path, const formats::MatrixFileOptions& options,
               const formats::MatrixLayout& layout, std::string* key, std::string* error);

// The key of a start image: the checksum of the 3·n_in floats of the input it was relit under (the mask
// times the start pattern), as 16 hex digits.
std::string startKey(const float* input, long n_in);

// Everything the folder holds.
struct Contents {
  std::string key;  // matrixKey's lines
  MatrixSummary summary;
  LevelPyramid pyramid;
  std::vector<float> gain_sample;
  std::string start_key;           // empty when no start image is kept
  std::vector<float> start_image;  // 3·n_out floats
};

// What a folder is checked against: the key, and the extent of the pyramid the first open makes
// (n_in, n_out, channels, di0, do0, di_count, do_count, without levels), and the gain sample's length.
struct Expected {
  std::string key;
  LevelPyramid extent;
  long gain_sample_count = 0;
};

enum class Found { absent, ignored, read };

// Reads the folder at `folder` into `contents`: absent when there is none; ignored, with why in
// `reason` (one clause, such as "its matrix has changed"), when it does not pass every check; read
// otherwise. A start image whose key or length does not fit is dropped (start_key left empty), not a fault.
Found read(const std::string& folder, const Expected& expected, long n_out, Contents* contents,
           std::string* reason);

// Writes `contents` to `folder`: into a sibling folder first, renamed into place once whole, so a reader
// never sees part of one. False with one line in `error`.
bool write(const std::string& folder, const Contents& contents, std::string* error);

// The folder beside the matrix file: "PATH.levels".
std::string besidePath(const std::string& matrix_path);
// The folder in the cache for the matrix file, from the environment's XDG_CACHE_HOME and HOME; "" when
// neither names a folder.
std::string cachePath(const std::string& matrix_path);
// Where the folder is written: beside the matrix when its folder takes a new entry, else the cache.
std::string writePlace(const std::string& matrix_path);
// Whether a new entry can be made in the folder that holds `matrix_path` (tried, not guessed from the
// permission bits, which the superuser and read-only mounts make wrong).
bool besideWritable(const std::string& matrix_path);

}  // namespace levels_file
