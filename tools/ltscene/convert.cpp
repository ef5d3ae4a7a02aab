#include "ltscene/convert.h"

#include <algorithm>
#include <memory>

#include "transport/data_paths.h"
#include "transport/value_file.h"
#include "transport/npy.h"

namespace ltscene {

namespace {

// Reads one part of `count` values from the chosen file into dst. A .npy channel must have one of the
// shapes the viewer accepts; a quick test's shorter channel is 1-D.
bool readPart(const DataFileChoice& choice, long count, bool mask, float* dst, std::string* error) {
  if (!choice.npy) return loadValueFile(choice.path.c_str(), count, dst, 1, nullptr, error);
  NpyHeader header;
  if (!readNpyHeader(choice.path.c_str(), &header, error)) return false;
  const std::vector<std::vector<long>> accepted = mask ? maskShapes(kRes, kRes)
                                                  : count == kChannelLines
                                                      ? matrixShapes(kRes, kRes, kRes, kRes)
                                                      : std::vector<std::vector<long>>{{count}};
  if (!checkNpyShape(choice.path.c_str(), header.shape, accepted, mask ? "a mask" : "a matrix", error))
    return false;
  return readNpyFloats(choice.path.c_str(), header, dst, 1, nullptr, error);
}

}  // namespace

bool convertDataSet(const ConvertRequest& request, ConvertResult* result, std::string* error) {
  if (request.lines < 0 || request.lines > kChannelLines) {
    *error = "line count out of range";
    return false;
  }
  DataFileChoice choices[4];
  bool any_npy = false, any_txt = false;
  for (int part = 0; part < 4; ++part) {
    const std::string base = kPartNames[part];
    choices[part] = chooseDataFile(request.source, base);
    if (!choices[part].found) {
      *error = dataFilePath(request.source, base) + ": neither " + base + ".npy nor " + base + ".txt exists";
      return false;
    }
    if (!choices[part].note.empty()) result->notes.push_back(choices[part].note);
    (choices[part].npy ? any_npy : any_txt) = true;
  }
  result->from = choices[0].npy ? DataFormat::npy : DataFormat::txt;
  if (request.format_given) {
    result->to = request.format;
  } else if (any_npy && any_txt) {
    *error = request.source + ": holds both .npy and .txt files; say --format npy or --format txt";
    return false;
  } else {
    result->to = any_npy ? DataFormat::txt : DataFormat::npy;
  }

  std::vector<float> mask(kGridPixels);
  std::unique_ptr<float[]> channels[3];
  if (!readPart(choices[0], kGridPixels, true, mask.data(), error)) return false;
  for (int c = 0; c < 3; ++c) {
    channels[c].reset(new float[std::size_t(std::max(1L, request.lines))]);
    if (!readPart(choices[1 + c], request.lines, false, channels[c].get(), error)) return false;
  }
  const MaskFn maskFn = [&mask](int k) { return mask[std::size_t(k)]; };
  const ValueFn values = [&channels](int c, long first, long count, float* out) {
    std::copy(channels[c].get() + first, channels[c].get() + first + count, out);
  };
  return writeDataSet(request.destination, maskFn, values, error, request.lines, result->to);
}

}  // namespace ltscene
