#include "transport/data_set.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "formats/mapped_file.h"
#include "formats/npy.h"
#include "formats/rearrange.h"
#include "formats/teams.h"
#include "formats/value_file.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_paths.h"
#include "transport/dual.h"
#include "transport/image_order.h"
#include "transport/level_pyramid.h"
#include "transport/levels_at_start.h"
#include "transport/relight.h"

namespace {

// "TR.txt: warning: 2 values are not finite (NaN or infinite), the first on line 7": the values stay as
// read, since they are the user's data, but a view that turns dark or white should not come unexplained.
std::string nonFiniteWarning(const DataFileChoice& choice, const NonFiniteValues& bad) {
  const std::string where =
      choice.npy ? "at index " + std::to_string(bad.first) : "on line " + std::to_string(bad.first + 1);
  return choice.path + ": warning: " + std::to_string(bad.count) +
         (bad.count == 1 ? " value is" : " values are") + " not finite (NaN or infinite), the first " + where;
}

// "TR.txt: note: 12 values are negative": a least-squares capture holds negative noise, which the linear
// display shows black like zero; the signed display can show it.
std::string negativeNote(const std::string& path, long negatives) {
  return path + ": note: " + std::to_string(negatives) + (negatives == 1 ? " value is" : " values are") +
         " negative";
}

// The finite negative values among count values at values[0], values[stride], ... (-inf is counted among
// the values that are not finite).
long countNegatives(const float* values, long count, int stride) {
  long negatives = 0;
  // One thread below twice 64 Ki values (each about 30 us of tests).
#pragma omp parallel for schedule(static) reduction(+ : negatives) num_threads(teamFor(count, 1L << 16))
  for (long n = 0; n < count; ++n) {
    const float v = values[n * stride];
    negatives += v < 0.0f && v - v == 0.0f;
  }
  return negatives;
}

// "loading T.npy": the progress line of the file (or scan folder) at `path`.
std::string loadingLabel(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return "loading " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// readDataSetFiles passed over T as read and kept its levels: the next prepareLoadedDataSet keeps them.
// Written and read on the thread that loads.
bool levels_fresh = false;

// Whether a one-file matrix's pass relights the start image on the way (relightInFirstPass).
bool relight_in_pass = true;

// The one pass over T as read: its summary (the maximum from `start_max`, the values not finite, the
// negative ones), and the pyramid the coarse levels are converted from, kept for the tile cache; with
// `light`, the relight of its pattern too.
MatrixSummary passOverMatrix(float start_max, Progress* progress = nullptr,
                             const PassLight* light = nullptr) {
  auto levels = std::make_shared<MatrixLevels>();
  levels->matrix = T;
  if (matrixInPlace()) formats::readyForOnePass(T, std::size_t(matrixFloats()) * sizeof(float));
  summariseAndPool({T, N_in, N_out, T_channels}, start_max, kCoarseSide, &levels->summary, &levels->pyramid,
                   progress, light);
  setMatrixLevels(levels);
  levels_fresh = true;
  return levels->summary;
}

// Reads the header of a chosen .npy file and checks its shape against those the part may have: a mask
// is an image of the projector grid in its pixel order (or flat in that order).
bool checkNpyPart(const DataFileChoice& choice, bool mask, NpyHeader* header, std::string* error) {
  if (!readNpyHeader(choice.path.c_str(), header, error)) return false;
  const auto accepted = mask ? std::vector<std::vector<long>>{{long(N_in)}, imageShape(W_in, H_in, pixel_order_in)}
                             : matrixShapes(W_in, H_in, W_out, H_out);
  const std::string transposed =
      mask ? transposedImageHint(header->shape, W_in, H_in, pixel_order_in, "the projector grid") : "";
  if (!transposed.empty()) {
    *error = choice.path + ": " + transposed;
    return false;
  }
  return checkNpyShape(choice.path.c_str(), header->shape, accepted, mask ? "a mask" : "a matrix", error);
}

// Reads one part, text or .npy, into dst with stride.
bool readPart(const DataFileChoice& choice, bool mask, float* dst, int stride, float* maxValue,
              NonFiniteValues* bad, std::string* error) {
  if (choice.npy) {
    NpyHeader header;
    if (!checkNpyPart(choice, mask, &header, error)) return false;
    Progress progress(defaultProgressStream(), loadingLabel(choice.path), header.count);
    return readNpyFloats(choice.path.c_str(), header, dst, stride, maxValue, error, bad, &progress);
  }
  LoadOptions options;
  options.regular_only = true;
  options.non_finite = bad;
  return loadValueFile(choice.path.c_str(), mask ? N_in : matrixElements(), dst, stride, maxValue, error,
                       options);
}

// `scan`: the folder is a scan's (--scan), and a file in its place is named as such.
bool checkFolder(const std::string& dir, bool scan, std::string* error) {
  if (dir.empty()) return true;
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) {
    *error = dir + ": cannot open the data folder: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = scan ? dir + ": not a folder: --scan needs a folder of camera images, one per projector pixel"
                  : dir + ": not a folder (the data folder holds mask, TR, TG and TB)";
    return false;
  }
  return true;
}

// The side of a square grid of `pixels` pixels, or 0 when it is not a square.
int squareSide(long pixels) {
  if (pixels < 1 || pixels > long(kMaxGridSide) * kMaxGridSide) return 0;
  const long side = std::lround(std::sqrt(double(pixels)));
  return side * side == pixels ? int(side) : 0;
}

// A side read from a shape, kept only when it can be one.
int shapeSide(long side) { return side >= 1 && side <= kMaxGridSide ? int(side) : 0; }

// What one .npy part says of the two grids: sides it names, and pixel counts it gives.
struct ShapeHints {
  GridSides sides[2];  // input, output
  long pixels[2] = {0, 0};
  long product = 0;  // N_in · N_out of a 1-D matrix
};
ShapeHints hintsOf(const std::vector<long>& shape, bool mask) {
  ShapeHints h;
  if (mask) {
    if (shape.size() == 2) h.sides[0] = {shapeSide(shape[0]), shapeSide(shape[1])};
    if (shape.size() == 1) h.pixels[0] = shape[0];
  } else if (shape.size() == 4) {
    h.sides[0] = {shapeSide(shape[0]), shapeSide(shape[1])};
    h.sides[1] = {shapeSide(shape[2]), shapeSide(shape[3])};
  } else if (shape.size() == 2) {
    h.pixels[0] = shape[0], h.pixels[1] = shape[1];
  } else if (shape.size() == 1) {
    h.product = shape[0];
  }
  return h;
}

// Bytes of memory the machine has, or 0 when it does not say.
double physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

std::string sidesText(const GridSides& g) { return std::to_string(g.w) + " x " + std::to_string(g.h); }

double memory_beside_fixed = 0, memory_beside_textures = 0;  // setMemoryBeside

// The address-space limit in bytes, or 0 for none.
double addressSpaceLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0.0;
  return double(limit.rlim_cur);
}

// Grids ltview can index, and a data set whose `needed` bytes fit the machine's memory.
bool checkGridsFit(const std::string& dir, const GridSides grids[2], double needed, std::string* error) {
  const long n_in = long(grids[0].w) * grids[0].h, n_out = long(grids[1].w) * grids[1].h;
  const std::string sizes = sidesText(grids[0]) + " -> " + sidesText(grids[1]);
  const std::string where = dir.empty() ? std::string("the data set") : dir;
  if (n_in > (1L << 31) - 1 || n_out > (1L << 31) - 1 || double(n_in) * double(n_out) > double(1L << 60)) {
    *error = where + ": the grids " + sizes + " have more pixels than ltview can index";
    return false;
  }
  const double memory = physicalMemory();
  if (memory > 0 && needed > memory) {
    *error = where + ": the grids " + sizes + " need " + std::to_string(long(needed / 1048576.0)) +
             " MiB of memory, more than the " + std::to_string(long(memory / 1048576.0)) +
             " MiB this machine has";
    return false;
  }
  // A data set that does not fit the limit fails at its allocation, naming the buffer; one that fits it
  // alone but not with the window's needs would let the GL driver crash: it is refused here, before it is
  // read (start-up checks again once it is in, against the memory then in use).
  const double limit = addressSpaceLimit();
  // The texture levels of the whole matrix: four bytes a texel, a third more for the pooled levels.
  const double textures = std::min(memory_beside_textures, 16.0 / 3.0 * double(n_in) * double(n_out));
  const double beside = memory_beside_fixed > 0 ? memory_beside_fixed + textures : 0.0;
  if (limit > 0 && needed <= limit && needed + beside > limit) {
    *error = where + ": the grids " + sizes + " need " + std::to_string(long(needed / 1048576.0)) +
             " MiB of memory and the window " + std::to_string(long(beside / 1048576.0) + 1) +
             " MiB more (textures, the GL driver), more than the address-space limit of " +
             std::to_string(long(limit / 1048576.0)) + " MiB (ulimit -v)";
    return false;
  }
  return true;
}

}  // namespace

void setMemoryBeside(double fixed, double texture_budget) {
  memory_beside_fixed = fixed;
  memory_beside_textures = texture_budget;
}

namespace {

// The command line's description of a one-file matrix, and the file sizeDataSet opened for
// readDataSetFiles.
formats::MatrixFileOptions matrix_options;
struct OpenedMatrix {
  std::string path;
  std::shared_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
};
OpenedMatrix opened;

// Where the data set lies; a scan folder (--scan) is the data folder and the matrix both.
DataSetPlace placeMatrix(const std::string& path) {
  if (!matrix_options.scan) return placeDataSet(path);
  DataSetPlace place;
  place.dir = place.matrix_file = path;
  return place;
}

bool openOneFile(const DataSetPlace& place, const GridSides& input, const GridSides& output,
                 OpenedMatrix* matrix, std::string* error) {
  formats::MatrixFileOptions options = matrix_options;
  options.input = input;
  options.output = output;
  std::unique_ptr<formats::ArraySource> source;
  if (!formats::openMatrix(place.matrix_file, options, &source, &matrix->layout, error)) return false;
  matrix->path = place.matrix_file;
  matrix->source = std::move(source);
  return true;
}

// The one-file matrix: its layout gives the grids and the channels; in the native layout and mapped, it
// becomes T where it lies.
bool sizeOneFile(const DataSetPlace& place, const GridSides& given_input, const GridSides& output,
                 std::string* error) {
  // A (W_in, H_in) mask.npy beside the matrix names the projector grid's sides when --input does not; the
  // mask's reading checks it against the matrix.
  GridSides input = given_input;
  if (!input.known() && !matrix_options.scan) {
    const DataFileChoice mask = chooseDataFile(place.dir, "mask");
    NpyHeader header;
    std::string ignored;
    if (mask.npy && readNpyHeader(mask.path.c_str(), &header, &ignored) && header.shape.size() == 2)
      input = {shapeSide(header.shape[0]), shapeSide(header.shape[1])};
    if (!input.known()) input = given_input;
  }
  if (!openOneFile(place, input, output, &opened, error)) return false;
  const formats::MatrixLayout& layout = opened.layout;
  const bool in_place = layout.native() && opened.source->mapped();
  // A mapping's pages are the page cache's: only the texture's bytes come on top of it.
  const GridSides grids[2] = {layout.input, layout.output};
  const double n_in = double(layout.input.w) * layout.input.h,
               n_out = double(layout.output.w) * layout.output.h;
  const double per_entry = (in_place ? 0.0 : 4.0 * layout.channels) + 3.0;
  if (!checkGridsFit(place.dir, grids, per_entry * n_in * n_out + 28.0 * n_in + 24.0 * n_out, error))
    return false;
  setGridSizes(layout.input.w, layout.input.h, layout.output.w, layout.output.h, layout.channels);
  pixel_order_in = layout.input_order, pixel_order_out = layout.output_order;
  if (in_place) useMatrixInPlace(const_cast<float*>(opened.source->mapped()), opened.source);
  return true;
}

}  // namespace

void describeMatrixFile(const formats::MatrixFileOptions& options) { matrix_options = options; }

void relightInFirstPass(bool on) { relight_in_pass = on; }

double dataSetMemoryBytes(long n_in, long n_out) {
  // T (4 bytes a value) and its texture levels (1 byte a value), three channels; then the mask, the input
  // and the dual image (28 bytes a projector pixel) and the output and the camera light (24 bytes a camera
  // pixel), which outweigh the matrix when one grid is a single pixel.
  return 15.0 * double(n_in) * double(n_out) + 28.0 * double(n_in) + 24.0 * double(n_out);
}

namespace {
// A channel whose first axis does not hold the projector grid's pixels while its second does was saved
// camera first: that is said, instead of asking for the sides that would load it the wrong way round.
bool swappedChannel(const std::string& dir, const GridSides& input, std::string* error) {
  if (!input.known()) return true;
  const long n_in = long(input.w) * input.h;
  for (int part = 1; part < 4; ++part) {
    const DataFileChoice choice = chooseDataFile(dir, kDataPartNames[part]);
    NpyHeader header;
    if (!choice.npy || !readNpyHeader(choice.path.c_str(), &header, error)) continue;
    const std::vector<long>& s = header.shape;
    const bool swapped = (s.size() == 2 && s[0] != n_in && s[1] == n_in) ||
                         (s.size() == 4 && s[0] * s[1] != n_in && s[2] * s[3] == n_in);
    if (!swapped) continue;
    *error =
        choice.path + ": shape " + npyShapeText(s) + " holds the projector grid's " + std::to_string(n_in) +
        " pixels (" + sidesText(input) +
        ") on its camera axis: are the camera and projector axes swapped? (a channel is projector first, "
        "(N_in, N_out); a one-file T.npy saved camera first opens with --axes o,i,c)";
    return false;
  }
  return true;
}
}  // namespace

bool sizeDataSet(const std::string& path, const GridSides& input, const GridSides& output,
                 std::string* error) {
  opened = OpenedMatrix();
  useMatrixInPlace(nullptr, nullptr);
  const DataSetPlace place = placeMatrix(path);
  // A missing folder is named first, before anything read at the sizes it would have given.
  if (!checkFolder(place.dir, matrix_options.scan, error)) return false;
  if (!place.matrix_file.empty()) return sizeOneFile(place, input, output, error);
  const std::string& dir = place.dir;
  if (!matrix_options.axes.empty() || matrix_options.pixel_order != formats::PixelOrder::xy) {
    *error =
        (dir.empty() ? std::string("the data folder") : dir) +
        ": --axes and --pixel-order describe a one-file matrix (T.npy), and this data set is TR, TG and TB";
    return false;
  }
  GridSides grids[2] = {input, output};
  // A missing mask is named now, before a size it would have given is taken from elsewhere and blamed.
  const DataFileChoice mask = chooseDataFile(dir, kDataPartNames[0]);
  if (!mask.found) {
    *error = mask.path +
             ": cannot open: No such file or directory (TR, TG and TB need a mask beside them: mask.npy or "
             "mask.txt)";
    return false;
  }
  // A text file has no shape: the grids it spans are 64 × 64 unless the options say otherwise, and the
  // .npy parts beside it must fit them.
  for (int part = 0; part < 4; ++part)
    if (!chooseDataFile(dir, kDataPartNames[part]).npy)
      for (int g = 0; g < (part == 0 ? 1 : 2); ++g)
        if (!grids[g].known()) grids[g] = {kDefaultGridSide, kDefaultGridSide};
  // Every .npy part's hints, in file order; the first that names a grid wins, the reading checks the rest.
  std::vector<ShapeHints> hints;
  std::string vague[2];  // the first .npy part whose shape leaves that grid open
  for (int part = 0; part < 4; ++part) {
    const DataFileChoice choice = chooseDataFile(dir, kDataPartNames[part]);
    if (!choice.npy) continue;
    NpyHeader header;
    if (!readNpyHeader(choice.path.c_str(), &header, error)) return false;
    hints.push_back(hintsOf(header.shape, part == 0));
    for (int g = 0; g < 2; ++g)
      if (vague[g].empty() && !(part == 0 && g == 1) && !hints.back().sides[g].known())
        vague[g] = choice.path + ": shape " + npyShapeText(header.shape);
  }
  for (int g = 0; g < 2; ++g)  // sides named by a shape
    for (const ShapeHints& h : hints)
      if (!grids[g].known() && h.sides[g].known()) grids[g] = h.sides[g];
  if (!swappedChannel(dir, grids[0], error)) return false;
  for (int g = 0; g < 2; ++g)  // then a square pixel count
    for (const ShapeHints& h : hints) {
      long pixels = h.pixels[g];
      const GridSides& other = grids[1 - g];
      if (!pixels && h.product && other.known() && h.product % (long(other.w) * other.h) == 0)
        pixels = h.product / (long(other.w) * other.h);
      const int side = squareSide(pixels);
      if (!grids[g].known() && side) grids[g] = {side, side};
    }
  for (int g = 0; g < 2; ++g) {
    if (grids[g].known()) continue;
    // Text files and shapes that fit them are 64 × 64; a shape that fits no square grid needs the option.
    grids[g] = {kDefaultGridSide, kDefaultGridSide};
    const long default_pixels = long(kDefaultGridSide) * kDefaultGridSide;
    const long other = grids[1 - g].known() ? long(grids[1 - g].w) * grids[1 - g].h : default_pixels;
    bool fits = true;
    for (const ShapeHints& h : hints)
      fits = fits && (!h.pixels[g] || h.pixels[g] == default_pixels) &&
             (!h.product || h.product == other * default_pixels);
    if (!fits && !vague[g].empty()) {
      *error = vague[g] + " leaves the " + (g == 0 ? "input" : "output") + " grid's sides unknown; give " +
               (g == 0 ? "--input" : "--output") + " WxH";
      return false;
    }
  }
  if (!checkGridsFit(dir, grids,
                     dataSetMemoryBytes(long(grids[0].w) * grids[0].h, long(grids[1].w) * grids[1].h), error))
    return false;
  setGridSizes(grids[0].w, grids[0].h, grids[1].w, grids[1].h);
  return true;
}

namespace {
bool readFilesInto(const std::string& dir, std::string* error, std::vector<std::string>* notes,
                   std::string* reading);
}  // namespace

namespace {
bool text_channels = false;  // readDataSetFiles took TR, TG and TB from text files
}  // namespace

bool channelsFromText() { return text_channels; }

bool readDataSetFiles(const std::string& dir, std::string* error, std::vector<std::string>* notes) {
  setMatrixLevels(nullptr);
  forgetLevelsFile();
  levels_fresh = false;
  // The readers' own buffers are small, but on a machine the matrix just fits even they may not.
  std::string reading;
  text_channels = false;
  try {
    return readFilesInto(dir, error, notes, &reading);
  } catch (const std::bad_alloc&) {
    *error = "out of memory allocating the buffers to read " + reading;
    return false;
  }
}

namespace {

// "T.npy: warning: 2 values are not finite (NaN or infinite), the first at i 3, o 5, channel 1".
std::string matrixNonFiniteWarning(const std::string& path, const NonFiniteValues& bad) {
  const long entry = bad.first / T_channels, i = entry / N_out, o = entry % N_out;
  return path + ": warning: " + std::to_string(bad.count) + (bad.count == 1 ? " value is" : " values are") +
         " not finite (NaN or infinite), the first at i " + std::to_string(i) + ", o " + std::to_string(o) +
         (T_channels == 3 ? ", channel " + std::to_string(bad.first % 3) : std::string());
}

bool readOneFile(const DataSetPlace& place, std::string* error, std::vector<std::string>* notes,
                 std::string* reading) {
  const DataFileChoice mask = chooseDataFile(place.dir, "mask");
  NonFiniteValues bad_mask;
  *reading = mask.path;
  if (mask.found) {
    if (notes && !mask.note.empty()) notes->push_back(mask.note);
    if (!readPart(mask, true, input_mask, 1, nullptr, &bad_mask, error)) return false;
    if (notes && bad_mask.count) notes->push_back(nonFiniteWarning(mask, bad_mask));
    if (pixel_order_in != PixelOrder::xy) {
      const std::vector<float> in_file(input_mask, input_mask + N_in);
      imageFromFileOrder(in_file.data(), W_in, H_in, 1, pixel_order_in, input_mask);
    }
    const long negatives = notes ? countNegatives(input_mask, N_in, 1) : 0;
    if (negatives) notes->push_back(negativeNote(mask.path, negatives));
  } else {
    std::fill(input_mask, input_mask + N_in, 1.0f);
    if (notes)
      notes->push_back("mask: no mask file in " +
                       (place.dir.empty() ? std::string("the data folder") : place.dir) +
                       ", every projector pixel lights (a mask of ones)");
  }
  // The file sizeDataSet opened, or opened now at the sizes already set.
  OpenedMatrix matrix = opened.path == place.matrix_file && opened.source ? opened : OpenedMatrix();
  opened = OpenedMatrix();
  if (!matrix.source) {
    if (!openOneFile(place, {W_in, H_in}, {W_out, H_out}, &matrix, error)) return false;
    const formats::MatrixLayout& l = matrix.layout;
    if (l.input.w != W_in || l.input.h != H_in || l.output.w != W_out || l.output.h != H_out ||
        l.channels != T_channels) {
      *error = place.matrix_file + ": changed while it was read";
      return false;
    }
  }
  *reading = place.matrix_file;
  // One line for the passes over the matrix: the rearrangement into T where the file is not in T's
  // order, then the one pass, each a unit a value.
  const bool copied = T != matrix.source->mapped();
  Progress progress(defaultProgressStream(), loadingLabel(place.matrix_file), (copied ? 2 : 1) * matrixFloats());
  if (copied && !formats::rearrange(*matrix.source, matrix.layout.runs, T, error, 0, &progress)) return false;
  // A levels file that fits gives the summary and the levels made at a start before (from a maximum of 0,
  // as every start has): a mapped matrix is then not read at all.
  MatrixSummary summary;
  const bool kept = levelsFromFile(place.matrix_file, matrix_options, matrix.layout, maxTvalue, notes, &summary);
  if (kept) {
    levels_fresh = true;
  } else if (relight_in_pass) {
    // The start input is the mask's (init_input): its image comes with the pass, not from a second read.
    std::vector<float> start_input(static_cast<std::size_t>(imageFloatsIn())),
        start_image(static_cast<std::size_t>(imageFloatsOut()));
    maskPattern(nullptr, input_mask, N_in, start_input.data());
    const PassLight light{start_input.data(), start_image.data()};
    summary = passOverMatrix(maxTvalue, &progress, &light);
    keepPassStartImage(std::move(start_input), std::move(start_image));
  } else {
    summary = passOverMatrix(maxTvalue, &progress);
  }
  progress.finish();
  maxTvalue = summary.max_value;
  if (notes && summary.non_finite.count)
    notes->push_back(matrixNonFiniteWarning(place.matrix_file, summary.non_finite));
  // One count for the whole file, whatever channels it holds, as each channel file has its own.
  if (notes && summary.negatives) notes->push_back(negativeNote(place.matrix_file, summary.negatives));
  return true;
}

bool readFilesInto(const std::string& path, std::string* error, std::vector<std::string>* notes,
                   std::string* reading) {
  const DataSetPlace place = placeMatrix(path);
  const std::string& dir = place.dir;
  if (!checkFolder(dir, matrix_options.scan, error)) return false;
  if (notes && !place.note.empty()) notes->push_back(place.note);
  if (!place.matrix_file.empty()) return readOneFile(place, error, notes, reading);
  DataFileChoice choices[4];
  for (int part = 0; part < 4; ++part) {
    choices[part] = chooseDataFile(dir, kDataPartNames[part]);
    if (notes && !choices[part].note.empty()) notes->push_back(choices[part].note);
  }
  NonFiniteValues bad[4];
  *reading = choices[0].path;
  if (!readPart(choices[0], true, input_mask, 1, nullptr, &bad[0], error)) return false;
  *reading = choices[1].path;

  const bool all_npy = choices[1].npy && choices[2].npy && choices[3].npy;
  text_channels = !choices[1].npy && !choices[2].npy && !choices[3].npy;
  if (all_npy) {
    // Three .npy channels are read at once, each line of the interleaved matrix written once; their
    // headers are checked first, in file order, so the first bad file is the one named.
    NpyHeader headers[3];
    const char* paths[3];
    for (int c = 0; c < 3; ++c) {
      if (!checkNpyPart(choices[1 + c], false, &headers[c], error)) return false;
      paths[c] = choices[1 + c].path.c_str();
    }
    // One line for the three: "loading TR.npy, TG.npy, TB.npy".
    std::string label = loadingLabel(paths[0]);
    for (int c = 1; c < 3; ++c) label += ", " + loadingLabel(paths[c]).substr(std::strlen("loading "));
    Progress progress(defaultProgressStream(), label, 3 * headers[0].count);
    if (!readNpyChannels(paths, headers, 3, T, 3, &maxTvalue, error, bad + 1, &progress)) return false;
  } else {
    for (int c = 0; c < 3; ++c) {
      *reading = choices[1 + c].path;
      if (!readPart(choices[1 + c], false, T + c, 3, &maxTvalue, &bad[1 + c], error)) return false;
    }
  }
  for (int part = 0; part < 4; ++part)
    if (notes && bad[part].count) notes->push_back(nonFiniteWarning(choices[part], bad[part]));
  // The readers found the maximum and the values not finite, each file's own; the pass finds the rest.
  const MatrixSummary summary = passOverMatrix(maxTvalue);
  if (notes) {
    for (int part = 0; part < 4; ++part) {
      const long negatives =
          part == 0 ? countNegatives(input_mask, N_in, 1) : summary.channel_negatives[part - 1];
      if (negatives) notes->push_back(negativeNote(choices[part].path, negatives));
    }
  }
  return true;
}
}  // namespace

bool loadDataSet(const std::string& dir, std::string* error, std::vector<std::string>* notes) {
  if (!readDataSetFiles(dir, error, notes)) return false;
  prepareLoadedDataSet();
  return true;
}

bool loadDataSet(std::string* error) { return loadDataSet("", error, nullptr); }

void prepareLoadedDataSet(const float* pattern) {
  // Levels kept from a pass over another T's values (one written since by other means) must not show.
  if (!levels_fresh) setMatrixLevels(nullptr);
  levels_fresh = false;
  // The displayed matrix is T itself until an extraction makes another.
  shareDisplayedMatrix();
  if (pattern)
    setInputFromPattern(pattern);
  else
    init_input();
  // The start image the open found (the levels file's, or the one the first pass relit on the way), when
  // it was relit under this very input; else the relight.
  if (!startImageAtOpen(input, N_in, output, N_out)) getLout();
  init_camera_light();  // the dual side starts lit white; its image is summed when dual mode is entered
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  Tfactor = gainForKnob(scale_factor);
}
