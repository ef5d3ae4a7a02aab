// The data set generator: writes mask.txt, TR.txt, TG.txt and TB.txt in the layout the viewer loads,
// or mask.npy, TR.npy, TG.npy and TB.npy holding the same values as float32.
//
// - every value is written in shortest round-trip form, so strtof reads back the very same float;
// - the writer formats big chunks in parallel and writes them in order, so the bytes never depend on the
//   thread count;
// - each file is written under a temporary name and renamed when complete, so a failed run never leaves a
//   short file behind under a data set name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "transport/output_check.h"

namespace ltscene {

constexpr int kRes = 64;                       // default side of the projector grid and of the camera grid
constexpr int kGridPixels = kRes * kRes;       // lines of the default mask.txt
constexpr long kChannelLines = 4096L * 4096L;  // lines of the default TR.txt, TG.txt and TB.txt
extern const char* const kChannelFiles[3];     // "TR.txt", "TG.txt", "TB.txt"
extern const char* const* const kPartNames;    // "mask", "TR", "TG", "TB": the file names without format

// A pixel grid: w columns and h rows; pixel index k = x * h + y for column x, row y.
struct GridSize {
  int w = kRes, h = kRes;
  long pixels() const { return long(w) * h; }
  bool operator==(const GridSize& o) const { return w == o.w && h == o.h; }
  bool operator!=(const GridSize& o) const { return !(*this == o); }
};

// The projector (input) grid and the camera (output) grid of a data set: T(i, o) at i * N_out + o.
struct DataSetSizes {
  GridSize input, output;
  long entries() const { return input.pixels() * output.pixels(); }  // values per channel
};

// What ltscene writes at most: sides of up to kMaxSide pixels and kMaxEntries values per channel (a
// 4 GiB float32 file), so every index fits an int and every byte count a long.
constexpr int kMaxSide = 65536;
constexpr long kMaxEntries = 1L << 30;
// Empty when every side is 1 to kMaxSide and entries() at most kMaxEntries; else why not, such as
// "16 x 12 -> 65536 x 65536 makes more than 1073741824 values per channel".
std::string sizesProblem(const DataSetSizes& sizes);
// "16 x 12", "16 x 12 -> 40 x 30": sizes as ltscene's messages name them.
std::string gridText(const GridSize& grid);
std::string sizesText(const DataSetSizes& sizes);

enum class DataFormat { txt, npy };

// Mask value of projector pixel index k.
using MaskFn = std::function<float(int k)>;
// Fills out[0 .. count) with lines first .. first + count of channel c's file (line n = i·N_out + o).
// Called concurrently from several threads with disjoint ranges.
using ValueFn = std::function<void(int channel, long first, long count, float* out)>;

// Writes the four files of a data set of `sizes` into `dir` (created when missing): N_in mask values
// and `lines` values per channel, sizes.entries() for a real data set, fewer for a quick test (whose
// .npy channels are then 1-D). On failure returns false with one line in `error` naming the file.
bool writeDataSet(const std::string& dir, const MaskFn& mask, const ValueFn& values, std::string* error,
                  long lines = kChannelLines, DataFormat format = DataFormat::txt,
                  const DataSetSizes& sizes = DataSetSizes());

// How the matrix is written (--form):
// - channels: TR, TG and TB, as writeDataSet writes them;
// - one-file: one T.npy in the viewer's native layout, (W_in, H_in, W_out, H_out, 3);
// - grey: one T.npy of one value per entry, (W_in, H_in, W_out, H_out), the red channel's values;
// - camera-first: one T.npy of shape (N_out·3, N_in) as least-squares capture code writes c = T p: camera
//   pixel and channel merged as o·3 + c, both grids' pixels in image order (k = y·W + x); the viewer
//   opens it with --axes oc,i --pixel-order yx --input WxH --output WxH.
// - h5, mat, mat73, png-scan, exr-scan: the matrix as capture code leaves it (ltscene/capture_forms.h).
// Each is written with mask.npy, shape (W_in, H_in).
enum class DataForm { channels, one_file, grey, camera_first, h5, mat, mat73, png_scan, exr_scan };
// "one-file" and so on: the names --form takes; false for any other word.
bool dataFormNamed(const std::string& name, DataForm* form);
// Writes the T.npy of `form` (not channels) and mask.npy into `dir` (created when missing).
bool writeMatrixFile(const std::string& dir, const MaskFn& mask, const ValueFn& values, DataForm form,
                     const DataSetSizes& sizes, std::string* error);

// The one output check (transport/output_check.h) for every file writing `form` (in `format`, for
// channels) into `dir` makes or replaces: false with one line when one of them is a file in `read`, or
// cannot be replaced. A folder not made yet holds nothing to check.
bool checkDataSetOutputs(const std::string& dir, DataForm form, DataFormat format, const FilesRead& read,
                         std::string* error);

// After writing `format` into `dir`: a line for every part whose other-format file the viewer would read
// instead (a .npy left beside freshly written text), such as "d/TR.npy is also there and is read
// instead of d/TR.txt".
std::vector<std::string> filesReadInstead(const std::string& dir, DataFormat format);

// The .npy shapes written: the mask as (W_in, H_in); a whole channel as (N_in, N_out) when both grids
// are square (the viewer takes each side as the root of N, and 64 x 64 sets keep their old bytes),
// else as (W_in, H_in, W_out, H_out), which names every side; a quick test's shorter channel as (lines,).
std::vector<long> npyMaskShape(const GridSize& input);
std::vector<long> npyChannelShape(long lines, const DataSetSizes& sizes);

// Appends the shortest round-trip text of v and a line end at `out`; returns the end. `out` needs 17 bytes.
char* formatValue(char* out, float v);

// The presets' matrix values, pure functions of the line.
// identity: value where input pixel (x, y) lands on output pixel (x * W_out / W_in, y * H_out / H_in),
// rounded down (o = i for equal grids), else 0.
float identityPresetValue(float value, long n, const DataSetSizes& sizes = DataSetSizes());
// random: every (seed, channel, line) draws from its own place of one hash stream, whatever the sizes.
float randomPresetValue(unsigned long long seed, int channel, long n);

}  // namespace ltscene

using ltscene::randomPresetValue;
using ltscene::writeDataSet;
