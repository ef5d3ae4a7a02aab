#include "formats/matrix_file.h"

#include <sys/stat.h>

#include "formats/npy.h"

namespace formats {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const std::vector<std::string>& matrixFileExtensions() {
  static const std::vector<std::string> extensions = {".npy"};
  return extensions;
}

bool isMatrixFileName(const std::string& path) {
  for (const std::string& extension : matrixFileExtensions())
    if (endsWith(path, extension)) return true;
  return false;
}

std::string findMatrixFile(const std::string& dir) {
  for (const std::string& extension : matrixFileExtensions()) {
    const std::string path = (dir.empty() || dir == "." ? "" : dir + "/") + "T" + extension;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return path;
  }
  return "";
}

std::unique_ptr<ArraySource> openMatrixFile(const std::string& path, const MatrixFileOptions& options,
                                            std::string* error) {
  (void)options;  // the formats holding several arrays read the dataset name
  if (endsWith(path, ".npy")) return openNpyArray(path, error);
  std::string known;
  for (const std::string& extension : matrixFileExtensions())
    known += (known.empty() ? "" : ", ") + extension;
  *error = path + ": not a matrix file ltview reads (" + known + ")";
  return nullptr;
}

bool openMatrix(const std::string& path, const MatrixFileOptions& options,
                std::unique_ptr<ArraySource>* source, MatrixLayout* layout, std::string* error) {
  std::vector<Axis> axes;
  if (!options.axes.empty() && !parseAxes(options.axes, &axes, error)) {
    *error = path + ": " + *error;
    return false;
  }
  *source = openMatrixFile(path, options, error);
  return *source && resolveLayout((*source)->name(), (*source)->shape(), axes, options.pixel_order,
                                  options.input, options.output, layout, error);
}

}  // namespace formats
