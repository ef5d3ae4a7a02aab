#include "ltscene/convert.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "formats/npy.h"
#include "formats/value_file.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_paths.h"
#include "transport/data_set.h"

namespace ltscene {

namespace {

// Reads one part of `count` values from the chosen file into dst; a .npy part must have one of the
// `accepted` shapes.
bool readPart(const DataFileChoice& choice, long count, const std::vector<std::vector<long>>& accepted,
              const char* what, float* dst, std::string* error) {
  if (!choice.npy) return loadValueFile(choice.path.c_str(), count, dst, 1, nullptr, error);
  NpyHeader header;
  if (!readNpyHeader(choice.path.c_str(), &header, error)) return false;
  if (!checkNpyShape(choice.path.c_str(), header.shape, accepted, what, error)) return false;
  return readNpyFloats(choice.path.c_str(), header, dst, 1, nullptr, error);
}

// The side of a square grid of `pixels` pixels, or 0 when it is not a square.
int squareSide(long pixels) {
  if (pixels < 1 || pixels > long(kMaxSide) * kMaxSide) return 0;
  long side = std::lround(std::sqrt(double(pixels)));
  return side * side == pixels ? int(side) : 0;
}

// A side read from a shape, kept only when it can be one (the range check comes once all are known).
int shapeSide(long side) { return side >= 1 && side <= kMaxSide ? int(side) : 0; }

// Takes every grid the request leaves open from the shapes of the .npy parts that name it: a matrix's
// 4-D shape, its 2-D shape for a square grid, then a 2-D mask. A grid still open is the text files'
// 64 x 64, unless a .npy part's shape left it open: then the user has to name it.
bool sizesFromShapes(const DataFileChoice choices[4], const ConvertRequest& request, DataSetSizes* sizes,
                     std::string* error) {
  GridSize* grids[2] = {&sizes->input, &sizes->output};
  bool known[2] = {request.input_given, request.output_given};
  std::string vague[2];  // a .npy part whose shape leaves that grid open
  const char* const options[2] = {"--input", "--output"};
  for (int part : {1, 2, 3, 0}) {
    if (!choices[part].npy) continue;
    NpyHeader header;
    if (!readNpyHeader(choices[part].path.c_str(), &header, error)) return false;
    const std::vector<long>& shape = header.shape;
    for (int g = 0; g < 2; ++g) {
      if (known[g] || (part == 0 && g == 1)) continue;  // a mask says nothing about the camera
      GridSize named{0, 0};
      if (part != 0 && shape.size() == 4) {
        named = {shapeSide(shape[2 * g]), shapeSide(shape[2 * g + 1])};
      } else if (shape.size() == 2) {
        if (part == 0)
          named = {shapeSide(shape[0]), shapeSide(shape[1])};
        else
          named = {squareSide(shape[g]), squareSide(shape[g])};
      } else if (part == 0 && shape.size() == 1) {
        named = {squareSide(shape[0]), squareSide(shape[0])};
      }
      if (named.w > 0 && named.h > 0) {
        *grids[g] = named;
        known[g] = true;
      } else if (vague[g].empty()) {
        vague[g] = choices[part].path + ": shape " + npyShapeText(shape);
      }
    }
  }
  for (int g = 0; g < 2; ++g)
    if (!known[g] && !vague[g].empty()) {
      *error = vague[g] + " leaves the " + (g == 0 ? "input" : "output") + " grid's sides unknown; give " +
               options[g] + " WxH";
      return false;
    }
  return true;
}

}  // namespace

bool convertDataSet(const ConvertRequest& request, ConvertResult* result, std::string* error) {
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

  DataSetSizes& sizes = result->sizes;
  sizes = request.sizes;
  const bool whole = request.lines < 0;
  if (whole && !sizesFromShapes(choices, request, &sizes, error)) return false;
  *error = sizesProblem(sizes);
  if (!error->empty()) {
    *error = request.source + ": " + *error;
    return false;
  }
  // No file of the destination may be one of the source's, before a value is read.
  FilesRead read;
  addDataSetFiles(&read, request.source, formats::MatrixFileOptions());
  if (!checkDataSetOutputs(request.destination, DataForm::channels, result->to, read.present(), error))
    return false;
  const long lines = whole ? sizes.entries() : request.lines;
  if (lines > sizes.entries()) {
    *error = "line count out of range";
    return false;
  }
  const GridSize &in = sizes.input, &out = sizes.output;
  const std::vector<std::vector<long>> matrix = lines == sizes.entries()
                                                    ? matrixShapes(in.w, in.h, out.w, out.h)
                                                    : std::vector<std::vector<long>>{{lines}};

  try {
    std::vector<float> mask(std::size_t(in.pixels()));
    std::unique_ptr<float[]> channels[3];
    if (!readPart(choices[0], in.pixels(), maskShapes(in.w, in.h), "a mask", mask.data(), error))
      return false;
    for (int c = 0; c < 3; ++c) {
      channels[c].reset(new float[std::size_t(std::max(1L, lines))]);
      if (!readPart(choices[1 + c], lines, matrix, "a matrix", channels[c].get(), error)) return false;
    }
    const MaskFn maskFn = [&mask](int k) { return mask[std::size_t(k)]; };
    const ValueFn values = [&channels](int c, long first, long count, float* out) {
      std::copy(channels[c].get() + first, channels[c].get() + first + count, out);
    };
    return writeDataSet(request.destination, maskFn, values, error, lines, result->to, sizes);
  } catch (const std::bad_alloc&) {
    *error = request.source + ": " + sizesText(sizes) + " needs " +
             std::to_string((12 * lines + 4 * in.pixels()) >> 20) + " MiB in memory and it does not fit";
    return false;
  }
}

bool holdsMatrixFile(const std::string& source) { return !placeDataSet(source).matrix_file.empty(); }

bool convertMatrix(const ConvertRequest& request, const std::string& axes, const std::string& pixel_order,
                   DataForm form, ConvertResult* result, std::string* error) {
  formats::MatrixFileOptions options;
  options.axes = axes;
  options.pixel_order = pixel_order == "yx" ? formats::PixelOrder::yx : formats::PixelOrder::xy;
  options.dataset = request.dataset;
  options.scan = request.scan;
  options.black = request.black;
  describeMatrixFile(options);
  const GridSides input =
      request.input_given ? GridSides{request.sizes.input.w, request.sizes.input.h} : GridSides{};
  const GridSides output =
      request.output_given ? GridSides{request.sizes.output.w, request.sizes.output.h} : GridSides{};
  if (!sizeDataSet(request.source, input, output, error)) return false;
  // No file of the destination may be one the source is read from (a scan's images, its dark frame).
  FilesRead source_files;
  addDataSetFiles(&source_files, request.source, options);
  if (!checkDataSetOutputs(request.destination, form, DataFormat::npy, source_files.present(), error))
    return false;
  allocateBuffers();
  std::vector<std::string> notes;
  const bool read = readDataSetFiles(request.source, error, &notes);
  for (const std::string& note : notes) result->notes.push_back(note);
  result->from = DataFormat::npy;
  result->to = DataFormat::npy;
  result->sizes = {{W_in, H_in}, {W_out, H_out}};
  bool ok = read;
  if (ok) {
    const MaskFn mask = [](int k) { return input_mask[k]; };
    const ValueFn values = [](int c, long first, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = T[matrixIndex((first + n) / N_out, (first + n) % N_out, c)];
    };
    ok = form == DataForm::channels
             ? writeDataSet(request.destination, mask, values, error, result->sizes.entries(),
                            DataFormat::npy, result->sizes)
             : writeMatrixFile(request.destination, mask, values, form, result->sizes, error);
  }
  releaseBuffers();
  return ok;
}

}  // namespace ltscene
