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

namespace ltscene {

constexpr int kRes = 64;                       // side of the projector grid and of the camera grid
constexpr int kGridPixels = kRes * kRes;       // lines of mask.txt
constexpr long kChannelLines = 4096L * 4096L;  // lines of TR.txt, TG.txt and TB.txt
extern const char* const kChannelFiles[3];     // "TR.txt", "TG.txt", "TB.txt"
extern const char* const* const kPartNames;    // "mask", "TR", "TG", "TB": the file names without format

enum class DataFormat { txt, npy };

// Mask value of projector pixel index k.
using MaskFn = std::function<float(int k)>;
// Fills out[0 .. count) with lines first .. first + count of channel c's file (line n = i·4096 + o).
// Called concurrently from several threads with disjoint ranges.
using ValueFn = std::function<void(int channel, long first, long count, float* out)>;

// Writes the four files into `dir` (created when missing). `lines` is the number of values per channel:
// kChannelLines for a real data set, fewer for a quick test (whose .npy channels are then 1-D). On
// failure returns false with one line in `error` naming the file.
bool writeDataSet(const std::string& dir, const MaskFn& mask, const ValueFn& values, std::string* error,
                  long lines = kChannelLines, DataFormat format = DataFormat::txt);

// After writing `format` into `dir`: a line for every part whose other-format file the viewer would read
// instead (a .npy left beside freshly written text), such as "d/TR.npy is also there and is read
// instead of d/TR.txt".
std::vector<std::string> filesReadInstead(const std::string& dir, DataFormat format);

// The .npy shapes written for a w × h mask, and for a channel of `lines` values from a grid of n_in
// pixels to one of n_out: (n_in, n_out) when it is whole, else (lines,).
std::vector<long> npyMaskShape(int w, int h);
std::vector<long> npyChannelShape(long lines, long n_in, long n_out);

// Appends the shortest round-trip text of v and a line end at `out`; returns the end. `out` needs 17 bytes.
char* formatValue(char* out, float v);

// The presets' matrix values, pure functions of the line.
float identityPresetValue(float value, long n);  // value where o = i, else 0
float randomPresetValue(unsigned long long seed, int channel, long n);

}  // namespace ltscene

using ltscene::randomPresetValue;
using ltscene::writeDataSet;
