/*
 * Turns a path and the command line's options into an open array and its layout. openMatrix sends
 * scan folders to openScanMatrix; otherwise it parses the axes, lets openMatrixFile pick a reader
 * by extension, and gives the array's shape to resolveLayout. Failures travel as false or null
 * with the reason in `error`, so callers test the result before using the source or layout.
 */
#include "formats/matrix_file.h"

#include <sys/stat.h>

#include "formats/hdf5_file.h"
#include "formats/mat_file.h"
#include "formats/npy.h"
#include "formats/scan_folder.h"

namespace formats {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than `end`. The comparison is case-sensitive: "T.NPY" does not match ".npy".
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const std::vector<std::string>& matrixFileExtensions() {
  // The name test, the folder search and the error text share this list, but openMatrixFile
  // branches on its own literals: an extension added here needs a branch there too.
  static const std::vector<std::string> extensions = {".npy", ".h5", ".hdf5", ".mat"};
  return extensions;
}

bool isMatrixFileName(const std::string& path) {
  for (const std::string& extension : matrixFileExtensions())
    if (endsWith(path, extension)) return true;
  return false;
}

std::string findMatrixFile(const std::string& dir) {
  for (const std::string& extension : matrixFileExtensions()) {
    // "data" gives "data/T.npy"; "" and "." give plain "T.npy".
    const std::string path = (dir.empty() || dir == "." ? "" : dir + "/") + "T" + extension;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return path;
  }
  return "";
}

std::unique_ptr<ArraySource> openMatrixFile(const std::string& path, const MatrixFileOptions& options,
                                            std::string* error) {
  // A dataset name given with a .npy file is refused rather than silently ignored.
  if (endsWith(path, ".npy") && !options.dataset.empty()) {
    *error = path + ": --dataset " + options.dataset +
             " picks an array of an .h5 or .mat file; a .npy file holds one";
    return nullptr;
  }
  if (endsWith(path, ".npy")) return openNpyArray(path, error);
  if (endsWith(path, ".h5") || endsWith(path, ".hdf5")) return openHdf5File(path, options.dataset, error);
  if (endsWith(path, ".mat")) return openMatFile(path, options.dataset, error);
  std::string known;
  for (const std::string& extension : matrixFileExtensions())
    known += (known.empty() ? "" : ", ") + extension;
  *error = path + ": not a matrix file ltview reads (" + known + ")";
  return nullptr;
}

bool openMatrix(const std::string& path, const MatrixFileOptions& options,
                std::unique_ptr<ArraySource>* source, MatrixLayout* layout, std::string* error) {
  if (options.scan) return openScanMatrix(path, options.black, options, source, layout, error);
  std::vector<Axis> axes;
  if (!options.axes.empty() && !parseAxes(options.axes, &axes, error)) {
    *error = path + ": " + *error;
    return false;
  }
  *source = openMatrixFile(path, options, error);
  // A null source stops here with openMatrixFile's error kept. When resolveLayout fails instead,
  // `source` is already set although the result is false.
  return *source && resolveLayout((*source)->name(), (*source)->shape(), axes, options.pixel_order,
                                  options.input, options.output, layout, error, (*source)->fortranOrder());
}

bool openScanMatrix(const std::string& dir, const std::string& black, const MatrixFileOptions& options,
                    std::unique_ptr<ArraySource>* source, MatrixLayout* layout, std::string* error) {
  std::vector<Axis> axes;
  // Parsed before the folder is opened, so a bad axes list fails without reading images.
  if (!parseAxes(options.axes.empty() ? "i,oy,ox,c" : options.axes, &axes, error)) {
    *error = dir + ": " + *error;
    return false;
  }
  *source = openScanFolder(dir, black, error);
  if (!*source) return false;
  // One image per projector pixel: a count that misses the grid is the folder's fault, named as such.
  const long images = (*source)->shape()[0];
  // Widening to long before multiplying keeps a large grid from overflowing int. A 64 x 48 grid
  // needs 3072 images; without a known grid the count goes unchecked here.
  if (options.input.known() && images != long(options.input.w) * options.input.h) {
    *error = dir + ": " + std::to_string(images) + " camera images, but the projector grid " +
             std::to_string(options.input.w) + " x " + std::to_string(options.input.h) + " has " +
             std::to_string(long(options.input.w) * options.input.h) + " pixels (one image each)";
    return false;
  }
  if (!resolveLayout((*source)->name(), (*source)->shape(), axes, options.pixel_order, options.input,
                     options.output, layout, error))
    return false;
  // The folder's own axes hold camera images: they say nothing of how the user counts camera pixels.
  if (options.axes.empty()) layout->output_order = options.pixel_order;
  return true;
}

}  // namespace formats
