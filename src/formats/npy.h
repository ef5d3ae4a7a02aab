// NumPy .npy files of float32 or float64 values: reading a header, reading the values, writing float32.
//
// Reading follows NumPy's description of the format and trusts nothing in the file:
// - the magic "\x93NUMPY", format version 1.0 (2-byte header length), 2.0 or 3.0 (4-byte length; 3.0
//   holds a UTF-8 header), and a header no longer than the file nor than NumPy's own 10000-byte limit;
// - the header is a Python dictionary literal with exactly the keys 'descr', 'fortran_order' and 'shape',
//   in any order, with any blanks and an optional trailing comma, padded with blanks (usually ending in
//   '\n'); versions 1.0 and 2.0 may write integers with Python 2's 'L' suffix;
// - 'descr' is little-endian float32 ('<f4', also 'f4', '=f4', 'float32') or float64 ('<f8', 'f8', '=f8',
//   'float64'); big-endian and every other dtype are refused;
// - 'fortran_order' True (np.save of a transposed or least-squares array) stores the values with the
//   first axis fastest: the C-order array of the reversed shape. The readers below give the values in
//   the C order of the header's shape all the same (readNpyFloats, readNpyChannels), or say the order
//   (openNpyArray) so that the rearranging copy reads them where they lie;
// - 'shape' is a tuple of non-negative integers whose product, in bytes, fits the file: data shorter than
//   the shape needs is an error, bytes after it are ignored (as NumPy does, and as the text files ignore
//   lines past the needed count; np.save may append a second array to the same file);
// - only regular files are read; a FIFO or a device is refused without blocking on it.
// Errors are one line that starts with the path, such as "TR.npy: dtype '<i4' is not supported ...".
//
// The values are read by parallel pread slices straight into the destination when it is contiguous
// float32, and through a small buffer per thread otherwise (a stride, or float64 rounded to float as a
// C cast rounds it): no per-value work beyond that conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/array_source.h"
#include "formats/value_file.h"

enum class NpyDtype { float32, float64 };

struct NpyHeader {
  int major = 0, minor = 0;  // format version
  NpyDtype dtype = NpyDtype::float32;
  std::vector<long> shape;        // as the header (and NumPy) gives it; empty for a single value
  bool fortran_order = false;     // the values lie with the first axis fastest
  long count = 0;                 // product of the shape
  std::uint64_t data_offset = 0;  // where the values start
  std::uint64_t file_bytes = 0;   // size of the file when the header was read
};

// NumPy refuses longer headers unless told otherwise; so does this reader.
constexpr std::uint64_t kMaxNpyHeaderBytes = 10000;

// Checks the first bytes of a file of `file_bytes` bytes (`size` of them given, at least the whole
// header or the whole file, whichever is shorter) and fills `header`. `name` starts the error line.
bool parseNpyHeader(const char* name, const unsigned char* bytes, std::uint64_t size,
                    std::uint64_t file_bytes, NpyHeader* header, std::string* error);

// Opens the file at `path` and reads its header.
bool readNpyHeader(const char* path, NpyHeader* header, std::string* error);

// Reads the `expected.count` values of the file at `path` into dst[0], dst[stride], dst[2·stride], ...
// in the C order of the header's shape, whatever order the file stores them in.
// `expected` is what readNpyHeader gave the caller, who has checked its shape; a file whose header
// has changed since is refused. When maxValue is not null it is raised to every finite value v with
// *maxValue < v (only on success). When nonFinite is not null it receives the NaN and infinite values
// (their count and first element). Each value read counts one unit of `progress` when it is not null.
bool readNpyFloats(const char* path, const NpyHeader& expected, float* dst, int stride, float* maxValue,
                   std::string* error, NonFiniteValues* nonFinite = nullptr, Progress* progress = nullptr);

// Reads `channels` files of equal counts at once: value n of file c goes to dst[c + n·stride] (stride =
// channels for the interleaved RGB matrix). The same as readNpyFloats on each file in turn, maxValue
// included, but each destination line is written once instead of once per file. nonFinite, when not
// null, holds one entry per file. `progress` counts channels · count units, one a value read.
bool readNpyChannels(const char* const* paths, const NpyHeader* expected, int channels, float* dst,
                     int stride, float* maxValue, std::string* error, NonFiniteValues* nonFinite = nullptr,
                     Progress* progress = nullptr);

// The array of the .npy file at `path` as a matrix file presents it (formats/array_source.h): the header's
// shape, the values in the file's order (fortranOrder() for a Fortran-order file). A float32
// file is also mapped read-only (formats/mapped_file.h) where the system allows: mapped() then gives its
// values where they lie. read() always reads the file itself, so a file cut short is an error line, not a
// fault. The header is checked as readNpyHeader checks it, and the data must be all there.
std::unique_ptr<formats::ArraySource> openNpyArray(const std::string& path, std::string* error);

// Values per parallel slice of the readers above; 0 (the default) sizes the slices from the file. The fuzz
// target sets it to a few values, so that tiny files still cross slice edges.
extern long npy_slice_values;

// "(4096,)", "(64, 64)", "()": a shape as NumPy prints it, for headers and messages.
std::string npyShapeText(const std::vector<long>& shape);

// True when a Fortran-order array of that shape lies differently from its C-order copy: more than one
// axis is longer than 1.
bool npyOrderMatters(const std::vector<long>& shape);

// The header bytes of a float32 C-order file of that shape, format 1.0, padded with blanks so the
// values start at a multiple of 64 bytes.
std::string npyFloat32Header(const std::vector<long>& shape);

// Fills out[0 .. count) with the values first .. first + count in C order; called concurrently with
// disjoint ranges.
using NpyValueSource = std::function<void(long first, long count, float* out)>;

// Writes a float32 .npy file of that shape to `path`, under the temporary name PATH.partial, renamed to
// `path` once complete, so a failed write never leaves a short file under the real name.
bool writeNpyFloat32(const std::string& path, const std::vector<long>& shape, const NpyValueSource& values,
                     std::string* error);
// Writes the same file to an open stream, flushed but left open; on failure false with the reason (no path)
// in `error`, such as "write failed: No space left on device".
bool writeNpyFloat32Stream(FILE* file, const std::vector<long>& shape, const NpyValueSource& values,
                           std::string* error);
// The values of memory: value n is src[n·stride].
NpyValueSource npyValuesOf(const float* src, int stride);
// The same from memory: value n is src[n·stride].
bool writeNpyFloat32(const std::string& path, const std::vector<long>& shape, const float* src, int stride,
                     std::string* error);
