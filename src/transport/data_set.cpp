#include "transport/data_set.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "state/state.h"
#include "transport/data_paths.h"
#include "transport/dual.h"
#include "transport/npy.h"
#include "transport/relight.h"
#include "transport/value_file.h"

namespace {

// "TR.txt: warning: 2 values are not finite (NaN or infinite), the first on line 7": the values stay as
// read, since they are the user's data, but a view that turns dark or white should not come unexplained.
std::string nonFiniteWarning(const DataFileChoice& choice, const NonFiniteValues& bad) {
  const std::string where =
      choice.npy ? "at index " + std::to_string(bad.first) : "on line " + std::to_string(bad.first + 1);
  return choice.path + ": warning: " + std::to_string(bad.count) +
         (bad.count == 1 ? " value is" : " values are") + " not finite (NaN or infinite), the first " + where;
}

// Reads the header of a chosen .npy file and checks its shape against those the part may have.
bool checkNpyPart(const DataFileChoice& choice, bool mask, NpyHeader* header, std::string* error) {
  if (!readNpyHeader(choice.path.c_str(), header, error)) return false;
  const auto accepted = mask ? maskShapes(Transport_res, Transport_res)
                             : matrixShapes(Transport_res, Transport_res, Transport_res, Transport_res);
  return checkNpyShape(choice.path.c_str(), header->shape, accepted, mask ? "a mask" : "a matrix", error);
}

// Reads one part, text or .npy, into dst with stride.
bool readPart(const DataFileChoice& choice, bool mask, float* dst, int stride, float* maxValue,
              NonFiniteValues* bad, std::string* error) {
  if (choice.npy) {
    NpyHeader header;
    return checkNpyPart(choice, mask, &header, error) &&
           readNpyFloats(choice.path.c_str(), header, dst, stride, maxValue, error, bad);
  }
  LoadOptions options;
  options.regular_only = true;
  options.non_finite = bad;
  return loadValueFile(choice.path.c_str(), mask ? kPixels : kElements, dst, stride, maxValue, error,
                       options);
}

bool checkFolder(const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) {
    *error = dir + ": cannot open the data folder: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = dir + ": not a folder (the data folder holds mask, TR, TG and TB)";
    return false;
  }
  return true;
}

}  // namespace

bool readDataSetFiles(const std::string& dir, std::string* error, std::vector<std::string>* notes) {
  if (!checkFolder(dir, error)) return false;
  DataFileChoice choices[4];
  for (int part = 0; part < 4; ++part) {
    choices[part] = chooseDataFile(dir, kDataPartNames[part]);
    if (notes && !choices[part].note.empty()) notes->push_back(choices[part].note);
  }
  NonFiniteValues bad[4];
  if (!readPart(choices[0], true, input_mask, 1, nullptr, &bad[0], error)) return false;

  const bool all_npy = choices[1].npy && choices[2].npy && choices[3].npy;
  if (all_npy) {
    // Three .npy channels are read at once, each line of the interleaved matrix written once; their
    // headers are checked first, in file order, so the first bad file is the one named.
    NpyHeader headers[3];
    const char* paths[3];
    for (int c = 0; c < 3; ++c) {
      if (!checkNpyPart(choices[1 + c], false, &headers[c], error)) return false;
      paths[c] = choices[1 + c].path.c_str();
    }
    if (!readNpyChannels(paths, headers, 3, T, 3, &maxTvalue, error, bad + 1)) return false;
  } else {
    for (int c = 0; c < 3; ++c)
      if (!readPart(choices[1 + c], false, T + c, 3, &maxTvalue, &bad[1 + c], error)) return false;
  }
  for (int part = 0; part < 4; ++part)
    if (notes && bad[part].count) notes->push_back(nonFiniteWarning(choices[part], bad[part]));
  return true;
}

bool loadDataSet(const std::string& dir, std::string* error, std::vector<std::string>* notes) {
  if (!readDataSetFiles(dir, error, notes)) return false;
  prepareLoadedDataSet();
  return true;
}

bool loadDataSet(std::string* error) { return loadDataSet("", error, nullptr); }

void prepareLoadedDataSet() {
  // outputT starts as an exact copy of T.
  constexpr long kCopyChunk = 1 << 20;
  constexpr long kCopyChunks = (kMatrixFloats + kCopyChunk - 1) / kCopyChunk;
#pragma omp parallel for schedule(static)
  for (long c = 0; c < kCopyChunks; ++c) {
    const long lo = c * kCopyChunk;
    const long hi = std::min(kMatrixFloats, lo + kCopyChunk);
    std::memcpy(outputT + lo, T + lo, std::size_t(hi - lo) * sizeof(float));
  }
  init_input();
  getLout();
  init_camera_light();  // the dual side starts lit white; its image is summed when dual mode is entered
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  Tfactor = gainForKnob(scale_factor);
}
