/*
 * Reads pattern and target images from .npy or .png files into RGB floats in the viewer's own
 * pixel order, and runs a whole relight from file to file without a window. Both readers take a
 * PatternGrid, so the same code serves the projector's grid and the camera's. The grid sides are
 * globals, which have to be set for the data set before a file is read; relightWithoutWindow sizes
 * the data set first for that reason, and only then reads the pattern, loads the matrix and writes
 * the result.
 */
#include "app/save_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "app/messages.h"
#include "formats/npy.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_paths.h"
#include "transport/data_set.h"
#include "transport/dual.h"
#include "transport/image_order.h"
#include "transport/output_check.h"
#include "transport/png_file.h"
#include "transport/relight.h"
#include "transport/save_files.h"

namespace {

bool endsWith(const std::string& s, const std::string& end) {
  // The length is tested first because the subtraction is unsigned: for a name shorter than the
  // ending it would wrap to a huge position.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The grid a pattern lights: the projector's, or with --dual the camera's.
struct PatternGrid {
  int width, height;
  const char* name;
  PixelOrder order;  // how the user's files count the grid's pixels
};
PatternGrid patternGrid(bool camera) {
  return camera ? PatternGrid{W_out, H_out, "the camera light", pixel_order_out}
                : PatternGrid{W_in, H_in, "the input pattern", pixel_order_in};
}

bool readNpyPattern(const std::string& path, PatternGrid grid, std::vector<float>* pattern,
                    std::string* error) {
  NpyHeader header;
  if (!readNpyHeader(path.c_str(), &header, error)) return false;
  const std::vector<long> grey = imageShape(grid.width, grid.height, grid.order),
                          rgb = imageShape(grid.width, grid.height, grid.order, 3);
  // A 4 × 3 grid takes (4, 3) or (4, 3, 3) under xy, and (3, 4) or (3, 4, 3) under yx.
  if (header.shape != grey && header.shape != rgb) {
    const std::string transposed =
        transposedImageHint(header.shape, grid.width, grid.height, grid.order, grid.name);
    *error = path + ": " +
             (transposed.empty() ? "shape " + npyShapeText(header.shape) + " does not fit " + grid.name + ": " +
                                       npyShapeText(grey) + " or " + npyShapeText(rgb)
                                 : transposed);
    return false;
  }
  // Each factor is widened before multiplying, so the product of a large grid does not overflow
  // int.
  std::vector<float> values(std::size_t(3) * std::size_t(grid.width) * std::size_t(grid.height));
  if (header.shape == rgb) {
    if (!readNpyFloats(path.c_str(), header, values.data(), 1, nullptr, error)) return false;
  } else {
    // One value per pixel lights all three channels alike.
    for (int c = 0; c < 3; ++c)
      if (!readNpyFloats(path.c_str(), header, values.data() + c, 3, nullptr, error)) return false;
  }
  // Memory is in xy order, so such a file is used as read. Otherwise the swap hands the values
  // over without a copy and the reordering fills a second array, so both exist at once for a
  // moment.
  if (grid.order != PixelOrder::xy) {
    std::vector<float> in_file;
    in_file.swap(values);
    values.resize(in_file.size());
    imageFromFileOrder(in_file.data(), grid.width, grid.height, 3, grid.order, values.data());
  }
  pattern->swap(values);
  return true;
}

bool readPngPattern(const std::string& path, PatternGrid grid, std::vector<float>* pattern,
                    std::string* error) {
  int width = 0, height = 0, max_level = 0;
  std::vector<unsigned short> rgb;
  // The size first, from the header alone: a picture that does not fit costs no decoding.
  if (!readPngSize(path, &width, &height, error)) return false;
  if (width == grid.width && height == grid.height &&
      !readPngLevels(path, &width, &height, &rgb, &max_level, error))
    return false;
  // Refuses a header size that does not fit, in which case nothing was decoded, and also tests the
  // size the decoding reported.
  if (width != grid.width || height != grid.height) {
    *error = path + ": " + std::to_string(width) + " x " + std::to_string(height) + " pixels do not fit " +
             grid.name + " of " + std::to_string(grid.width) + " x " + std::to_string(grid.height);
    return false;
  }
  patternFromLevels(rgb.data(), width, height, max_level, pattern);
  return true;
}

}  // namespace

bool writeOutput(const std::string& path, int width, int height, PixelOrder order, const float* image,
                 std::string* error) {
  return writeOutputFile(
      path,
      [&](FILE* file, std::string* reason) {
        return writeNpyFloat32Stream(file, imageShape(width, height, order, 3),
                                     imageInFileOrder(image, width, height, 3, order), reason);
      },
      error);
}

bool readPatternFile(const std::string& path, std::vector<float>* pattern, std::string* error, bool camera) {
  // A grid of hundreds of millions of pixels makes a pattern of gigabytes: that may not fit.
  try {
    // The ending is compared exactly, so "light.PNG" is refused.
    if (endsWith(path, ".npy")) return readNpyPattern(path, patternGrid(camera), pattern, error);
    if (endsWith(path, ".png")) return readPngPattern(path, patternGrid(camera), pattern, error);
  } catch (const std::bad_alloc&) {
    *error = path + ": out of memory reading the pattern for " + patternGrid(camera).name;
    return false;
  }
  *error = path + ": a pattern is a .npy or a .png file";
  return false;
}

bool readTargetFile(const std::string& path, std::vector<float>* target, std::string* error) {
  const PatternGrid grid{W_out, H_out, "the target", pixel_order_out};
  bool ok = false;
  if (endsWith(path, ".npy"))
    ok = readNpyPattern(path, grid, target, error);
  else if (endsWith(path, ".png"))
    ok = readPngPattern(path, grid, target, error);
  else
    *error = path + ": a target is a .npy or a .png file";
  if (!ok) return false;
  // Three floats make a pixel, so value 7 belongs to pixel 2. On a 4 × 3 grid that is x = 0, y =
  // 2, which the message counts as 2 under xy and as 2·4 + 0 = 8 under yx. When a value is
  // refused, `target` already holds the values read.
  for (std::size_t k = 0; k < target->size(); ++k)
    if (!std::isfinite((*target)[k])) {
      *error = path + ": value " + std::to_string((*target)[k]) + " at camera pixel " +
               std::to_string(filePixelIndex(long(k / 3), W_out, H_out, pixel_order_out)) +
               " is not a finite number";
      return false;
    }
  return true;
}

int relightWithoutWindow(const std::string& pattern_path, const std::string& out_path,
                         const std::string& data_dir, const GridSides& input_sides,
                         const GridSides& output_sides, const FilesRead& read, bool dual) {
  std::string error;
  std::vector<float> pattern;
  // The pattern is checked before the long load (at the sizes of the data set), so a wrong name fails at
  // once; so is an output that would replace a file being read.
  bool ok = checkOutputPath(out_path, read, &error) &&
            sizeDataSet(data_dir, input_sides, output_sides, &error) &&
            readPatternFile(pattern_path, &pattern, &error, dual);
  if (ok) {
    // The buffers come after the cheap checks, so a wrong path or shape ends the run before any
    // are allocated here.
    allocateBuffers();
    checkThreadsFit();
    std::vector<std::string> notes;
    ok = readDataSetFiles(data_dir, &error, &notes);
    // Notes are printed even when the load failed, ahead of the error line.
    for (const std::string& note : notes) reportLine(note);
    // Relit once, from the pattern on the projector side; the camera light of --dual is set below.
    if (ok) prepareLoadedDataSet(dual ? nullptr : pattern.data());
    if (ok && dual) {
      // The pattern was read at the camera's grid, so it holds 3·W_out·H_out floats, the size of
      // the camera light. It has to be in place before getDual computes the dual image from it.
      std::copy(pattern.begin(), pattern.end(), camera_light);
      getDual();
      // The dual image lies on the projector's grid, hence the input sides and order here and the
      // output ones below.
      ok = writeOutput(out_path, W_in, H_in, pixel_order_in, dual_image, &error);
    } else if (ok) {
      ok = writeOutput(out_path, W_out, H_out, pixel_order_out, output, &error);
    }
    // Reached after a failed load or write too, so every path that allocated the buffers releases
    // them.
    releaseBuffers();
  }
  if (ok) return 0;
  // Each step runs only if those before it succeeded, so `error` holds the line of the one that
  // failed.
  reportLine(error);
  return 2;
}
