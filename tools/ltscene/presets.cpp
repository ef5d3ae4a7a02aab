#include "ltscene/presets.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/npy.h"
#include "formats/teams.h"
#include "ltscene/capture_forms.h"
#include "state/indices.h"
#include "transport/data_paths.h"

namespace ltscene {

const char* const kChannelFiles[3] = {"TR.txt", "TG.txt", "TB.txt"};
const char* const* const kPartNames = kDataPartNames;

namespace {

// Lines formatted per chunk: a few MiB of text, enough to keep the disk busy between chunks.
constexpr long kChunkLines = 1L << 18;
constexpr int kMaxLineBytes = 17;  // longest shortest-form float ("-1.17549435e-38") plus '\n'

std::string systemError(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Creates `dir` and its missing parents.
bool makeDirectories(const std::string& dir, std::string* error) {
  if (dir.empty()) {
    *error = "empty output folder name";
    return false;
  }
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    struct stat st;
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        *error = prefix + ": exists and is not a folder";
        return false;
      }
      continue;
    }
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = systemError(prefix, "cannot create folder");
      return false;
    }
  }
  return true;
}

// One output file under its temporary name.
struct PendingFile {
  std::string path, temp;
  FILE* f = nullptr;
  bool failed = false;
};

bool openPending(PendingFile* p, const std::string& dir, const char* name, std::string* error) {
  p->path = dir + "/" + name;
  p->temp = p->path + ".partial";
  p->f = std::fopen(p->temp.c_str(), "wb");
  if (!p->f) {
    *error = systemError(p->path, "cannot create");
    return false;
  }
  return true;
}

void discardPending(PendingFile* p) {
  if (p->f) std::fclose(p->f);
  p->f = nullptr;
  if (!p->temp.empty()) std::remove(p->temp.c_str());
}

bool finishPending(PendingFile* p, std::string* error) {
  bool ok = !p->failed && std::fflush(p->f) == 0 && !std::ferror(p->f);
  if (!ok) *error = systemError(p->path, "write failed");
  if (std::fclose(p->f) != 0 && ok) {
    ok = false;
    *error = systemError(p->path, "write failed");
  }
  p->f = nullptr;
  if (ok && std::rename(p->temp.c_str(), p->path.c_str()) != 0) {
    ok = false;
    *error = systemError(p->path, "cannot rename the finished file");
  }
  if (!ok) std::remove(p->temp.c_str());
  return ok;
}

bool writeMask(const std::string& dir, const MaskFn& mask, int pixels, std::string* error) {
  PendingFile p;
  if (!openPending(&p, dir, "mask.txt", error)) return false;
  std::vector<char> text(size_t(pixels) * kMaxLineBytes);
  char* end = text.data();
  for (int k = 0; k < pixels; ++k) end = formatValue(end, mask(k));
  size_t bytes = size_t(end - text.data());
  if (std::fwrite(text.data(), 1, bytes, p.f) != bytes) p.failed = true;
  return finishPending(&p, error);
}

// splitmix64's finaliser: a well-mixed 64-bit hash of the line's position.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The .npy form: each file written whole by the .npy writer, which fills its chunks in parallel.
bool writeNpyDataSet(const std::string& dir, const MaskFn& mask, const ValueFn& values, std::string* error,
                     long lines, const DataSetSizes& sizes) {
  const auto maskValues = [&mask](long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = mask(int(first + n));
  };
  if (!writeNpyFloat32(dataFilePath(dir, "mask.npy"), npyMaskShape(sizes.input), maskValues, error))
    return false;
  for (int c = 0; c < 3; ++c) {
    const auto channelValues = [&values, c](long first, long count, float* out) {
      values(c, first, count, out);
    };
    if (!writeNpyFloat32(dataFilePath(dir, std::string(kPartNames[1 + c]) + ".npy"),
                         npyChannelShape(lines, sizes), channelValues, error))
      return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> filesReadInstead(const std::string& dir, DataFormat format) {
  std::vector<std::string> lines;
  for (const char* part : kDataPartNames) {
    const DataFileChoice choice = chooseDataFile(dir, part);
    if (choice.npy != (format == DataFormat::npy))
      lines.push_back(choice.path + " is also there and is read instead of " +
                      dataFilePath(dir, std::string(part) + (format == DataFormat::npy ? ".npy" : ".txt")));
  }
  return lines;
}

bool dataFormNamed(const std::string& name, DataForm* form) {
  const struct {
    const char* name;
    DataForm form;
  } forms[] = {{"channels", DataForm::channels},
               {"one-file", DataForm::one_file},
               {"grey", DataForm::grey},
               {"camera-first", DataForm::camera_first},
               {"h5", DataForm::h5},
               {"mat", DataForm::mat},
               {"mat73", DataForm::mat73},
               {"png-scan", DataForm::png_scan},
               {"exr-scan", DataForm::exr_scan}};
  for (const auto& f : forms)
    if (name == f.name) {
      *form = f.form;
      return true;
    }
  return false;
}

bool writeMatrixFile(const std::string& dir, const MaskFn& mask, const ValueFn& values, DataForm form,
                     const DataSetSizes& sizes, std::string* error) {
  *error = sizesProblem(sizes);
  if (!error->empty() || !makeDirectories(dir, error)) return false;
  const struct {
    DataForm form;
    CaptureForm capture;
  } captures[] = {{DataForm::h5, CaptureForm::h5},
                  {DataForm::mat, CaptureForm::mat},
                  {DataForm::mat73, CaptureForm::mat73},
                  {DataForm::png_scan, CaptureForm::png_scan},
                  {DataForm::exr_scan, CaptureForm::exr_scan}};
  for (const auto& c : captures) {
    if (c.form != form) continue;
    std::vector<std::string> notes;
    const bool ok = writeCaptureForm(dir, mask, values, sizes, c.capture, error, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "ltscene: %s\n", note.c_str());
    return ok;
  }
  // The camera-first form is in image order throughout: its mask is (H_in, W_in), row by row, as the
  // viewer reads masks of a matrix read in that order.
  const PixelOrder mask_order = form == DataForm::camera_first ? PixelOrder::yx : PixelOrder::xy;
  const GridSize& grid = sizes.input;
  const auto maskValues = [&mask, &grid, mask_order](long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = mask(int(viewerPixelIndex(first + n, grid.w, grid.h, mask_order)));
  };
  const std::vector<long> mask_shape =
      mask_order == PixelOrder::xy ? npyMaskShape(sizes.input) : std::vector<long>{grid.h, grid.w};
  if (!writeNpyFloat32(dataFilePath(dir, "mask.npy"), mask_shape, maskValues, error)) return false;
  const GridSize &in = sizes.input, &out = sizes.output;
  const long n_in = in.pixels(), n_out = out.pixels();
  std::vector<long> shape;
  NpyValueSource source;
  if (form == DataForm::one_file) {
    shape = {in.w, in.h, out.w, out.h, 3};
    // Value f is channel f % 3 of entry f / 3: the channels of a run of entries, interleaved.
    source = [&values](long first, long count, float* to) {
      const long n0 = first / 3, n1 = (first + count + 2) / 3;
      std::vector<float> channel[3];
      for (int c = 0; c < 3; ++c) {
        channel[c].resize(std::size_t(n1 - n0));
        values(c, n0, n1 - n0, channel[c].data());
      }
      for (long f = first; f < first + count; ++f) *to++ = channel[f % 3][std::size_t(f / 3 - n0)];
    };
  } else if (form == DataForm::grey) {
    shape = {in.w, in.h, out.w, out.h};
    source = [&values](long first, long count, float* to) { values(0, first, count, to); };
  } else {
    shape = {n_out * 3, n_in};
    // Value f is camera pixel o (image order) and channel c of row f / N_in, projector pixel f % N_in
    // (image order); the native entry counts both grids column by column.
    source = [&values, in, out, n_in, n_out](long first, long count, float* to) {
      for (long f = first; f < first + count; ++f) {
        const long row = f / n_in, k_in = f % n_in, k_out = row / 3;
        const int c = int(row % 3);
        const long i = viewerPixelIndex(k_in, in.w, in.h, PixelOrder::yx),
                   o = viewerPixelIndex(k_out, out.w, out.h, PixelOrder::yx);
        values(c, i * n_out + o, 1, to++);
      }
    };
  }
  return writeNpyFloat32(dataFilePath(dir, "T.npy"), shape, source, error);
}

bool checkDataSetOutputs(const std::string& dir, DataForm form, DataFormat format, const FilesRead& read,
                         std::string* error) {
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) return true;
  std::vector<std::string> names;
  if (form == DataForm::channels) {
    for (const char* part : {"mask", "TR", "TG", "TB"})
      names.push_back(std::string(part) + (format == DataFormat::npy ? ".npy" : ".txt"));
  } else {
    names.push_back("mask.npy");
    if (form == DataForm::h5) {
      names.push_back("T.h5");
    } else if (form == DataForm::mat || form == DataForm::mat73) {
      names.push_back("T.mat");
    } else if (form == DataForm::png_scan || form == DataForm::exr_scan) {
      // The images it removes; a new image's name is none the run reads.
      for (const std::string& image : oldScanImages(dir)) names.push_back(image);
    } else {
      names.push_back("T.npy");
    }
  }
  for (const std::string& name : names)
    if (!checkOutputPath(dataFilePath(dir, name), read, error, "ltscene's output")) return false;
  return true;
}

std::string gridText(const GridSize& grid) { return std::to_string(grid.w) + " x " + std::to_string(grid.h); }

std::string sizesText(const DataSetSizes& sizes) {
  return gridText(sizes.input) + " -> " + gridText(sizes.output);
}

std::string sizesProblem(const DataSetSizes& sizes) {
  for (const GridSize& grid : {sizes.input, sizes.output})
    if (grid.w < 1 || grid.h < 1 || grid.w > kMaxSide || grid.h > kMaxSide)
      return sizesText(sizes) + ": each side must be 1 to " + std::to_string(kMaxSide);
  // Sides up to 2^16 make grids up to 2^32 pixels, whose product could pass a long: divide instead.
  const long in = sizes.input.pixels(), out = sizes.output.pixels();
  if (in > kMaxEntries / out)
    return sizesText(sizes) + " makes more than " + std::to_string(kMaxEntries) + " values per channel";
  return "";
}

std::vector<long> npyMaskShape(const GridSize& input) { return {input.w, input.h}; }

std::vector<long> npyChannelShape(long lines, const DataSetSizes& sizes) {
  if (lines != sizes.entries()) return {lines};
  const GridSize &in = sizes.input, &out = sizes.output;
  if (in.w == in.h && out.w == out.h) return {in.pixels(), out.pixels()};
  return {in.w, in.h, out.w, out.h};
}

char* formatValue(char* out, float v) {
  char* end = std::to_chars(out, out + kMaxLineBytes - 1, v).ptr;
  *end = '\n';
  return end + 1;
}

bool writeDataSet(const std::string& dir, const MaskFn& mask, const ValueFn& values, std::string* error,
                  long lines, DataFormat format, const DataSetSizes& sizes) {
  *error = sizesProblem(sizes);
  if (!error->empty()) return false;
  if (lines < 0 || lines > sizes.entries()) {
    *error = "line count out of range";
    return false;
  }
  if (!makeDirectories(dir, error)) return false;
  if (format == DataFormat::npy) return writeNpyDataSet(dir, mask, values, error, lines, sizes);
  if (!writeMask(dir, mask, int(sizes.input.pixels()), error)) return false;

  PendingFile files[3];
  for (int c = 0; c < 3; ++c) {
    if (!openPending(&files[c], dir, kChannelFiles[c], error)) {
      for (int d = 0; d <= c; ++d) discardPending(&files[d]);
      return false;
    }
  }

  // Chunks of the three files in file order; threads format them as they come and append them in
  // exactly that order, so writing overlaps with formatting the next chunks.
  const long chunksPerFile = (lines + kChunkLines - 1) / kChunkLines;
  const long chunks = 3 * chunksPerFile;
  int threads = teamFor(chunks, 1);
  // Every thread's buffers come before the parallel region: an allocation failing inside it could not be
  // caught, and would end the process.
  std::vector<std::unique_ptr<char[]>> text(threads);
  std::vector<std::unique_ptr<float[]>> numbers(threads);
  for (int t = 0; t < threads; ++t) {
    text[t].reset(new char[size_t(kChunkLines) * kMaxLineBytes]);
    numbers[t].reset(new float[kChunkLines]);
  }
#pragma omp parallel num_threads(threads)
  {
    int t = omp_get_thread_num();
#pragma omp for ordered schedule(dynamic, 1)
    for (long chunk = 0; chunk < chunks; ++chunk) {
      int c = int(chunk / chunksPerFile);
      long first = (chunk % chunksPerFile) * kChunkLines;
      long count = std::min(kChunkLines, lines - first);
      values(c, first, count, numbers[t].get());
      char* begin = text[t].get();
      char* end = begin;
      for (long n = 0; n < count; ++n) end = formatValue(end, numbers[t][n]);
#pragma omp ordered
      {
        size_t bytes = size_t(end - begin);
        if (!files[c].failed && std::fwrite(begin, 1, bytes, files[c].f) != bytes) files[c].failed = true;
      }
    }
  }

  bool ok = true;
  for (int c = 0; c < 3; ++c) {
    if (!ok) {
      discardPending(&files[c]);
      continue;
    }
    ok = finishPending(&files[c], error);
  }
  return ok;
}

float identityPresetValue(float value, long n, const DataSetSizes& sizes) {
  const GridSize &in = sizes.input, &out = sizes.output;
  const long i = n / out.pixels(), o = n % out.pixels();
  // 64-bit products: a side times the other grid's side may pass an int.
  const long x = (i / in.h) * out.w / in.w, y = (i % in.h) * out.h / in.h;
  return o == x * out.h + y ? value : 0.0f;
}

float randomPresetValue(unsigned long long seed, int channel, long n) {
  // Lines in blocks of kChannelLines, the three channels' blocks side by side: line n of channel c sits at
  // (3 * block + c) * kChannelLines + the rest, a place of its own in any data set (a 64 x 64 set only
  // has block 0).
  const uint64_t block = uint64_t(n) / uint64_t(kChannelLines), rest = uint64_t(n) % uint64_t(kChannelLines);
  uint64_t h = mix64(mix64(seed + 0x9e3779b97f4a7c15ULL) +
                     (3 * block + uint64_t(channel)) * uint64_t(kChannelLines) + rest);
  uint32_t pick = uint32_t(h >> 57);  // 0..127
  if (pick < 13) return 0.0f;         // about one value in ten is an exact zero
  if (pick < 45) {
    // A short decimal such as 1.2345e-05 or 0.031: 1 to 5 significant digits.
    static const double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    int digits = 1 + int((h >> 40) % 5);
    int shift = int((h >> 32) % 7);
    uint64_t low = uint64_t(kPow10[digits - 1]);
    uint64_t m = low + (h & 0xffffffffULL) % (uint64_t(kPow10[digits]) - low);
    return float(double(m) / kPow10[digits + shift]);
  }
  // A full-precision float between 2^-24 and 1, spread evenly over the binary exponents, such as
  // 0.00031415926 or 3.0517578e-05.
  uint32_t exponent = 127 - 24 + uint32_t((h >> 23) % 24);
  uint32_t bits = (exponent << 23) | uint32_t(h & 0x7fffffULL);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace ltscene
