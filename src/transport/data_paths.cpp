/*
 * Resolves a data set path to the files that hold it and tests .npy shapes against the grids.
 * placeDataSet settles on one matrix file or separate channels, asking chooseDataFile about each
 * channel. The shape lists built here have the form checkNpyShape takes as its accepted shapes. No
 * state is kept between calls, so a later call sees the folder as it is then.
 */
#include "transport/data_paths.h"

#include <sys/stat.h>

#include "formats/matrix_file.h"
#include "formats/npy.h"

namespace {

// Anything under that name counts, even a dangling link or a folder: reading it then says what is wrong.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string dataFilePath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

DataFileChoice chooseDataFile(const std::string& dir, const std::string& base) {
  DataFileChoice choice;
  const std::string npy = dataFilePath(dir, base + ".npy");
  const std::string txt = dataFilePath(dir, base + ".txt");
  const bool have_npy = exists(npy), have_txt = exists(txt);
  choice.npy = have_npy;
  choice.path = have_npy ? npy : txt;
  choice.found = have_npy || have_txt;
  if (have_npy && have_txt)
    choice.note = base + ": both " + base + ".npy and " + base + ".txt exist, using " + base + ".npy";
  return choice;
}

DataSetPlace placeDataSet(const std::string& path) {
  DataSetPlace place;
  struct stat info;
  // A path that stat cannot reach counts as no folder, so a missing file with a matrix extension
  // still becomes matrix_file.
  const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!folder && formats::isMatrixFileName(path)) {
    place.matrix_file = path;
    const std::size_t slash = path.rfind('/');
    // "d/T.npy" gives "d", "T.npy" gives "" and "/T.npy" keeps "/", since an empty dir would mean
    // the working directory.
    place.dir = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    return place;
  }
  place.dir = path;
  const std::string matrix = formats::findMatrixFile(path);
  if (matrix.empty()) return place;
  bool three = true;
  // One absent channel is enough for the one-file matrix to be used.
  for (const char* channel : {"TR", "TG", "TB"}) three = three && chooseDataFile(path, channel).found;
  if (three)
    place.note = matrix + " is not read: TR, TG and TB are there too";
  else
    place.matrix_file = matrix;
  return place;
}

std::vector<std::vector<long>> maskShapes(int w, int h) { return {{long(w) * h}, {w, h}}; }

std::vector<std::vector<long>> matrixShapes(int in_w, int in_h, int out_w, int out_h) {
  // Widening comes before the product: two 256 x 256 grids give 65536 * 65536 entries, too many
  // for a 32-bit int.
  const long n_in = long(in_w) * in_h, n_out = long(out_w) * out_h;
  return {{n_in * n_out}, {n_in, n_out}, {in_w, in_h, out_w, out_h}};
}

bool checkNpyShape(const char* path, const std::vector<long>& shape,
                   const std::vector<std::vector<long>>& accepted, const char* what, std::string* error) {
  std::string list;
  for (std::size_t s = 0; s < accepted.size(); ++s) {
    // Rank counts as well as size: (4096) does not equal (64, 64).
    if (shape == accepted[s]) return true;
    list += (s == 0 ? "" : s + 1 == accepted.size() ? " or " : ", ") + npyShapeText(accepted[s]);
  }
  *error = std::string(path) + ": shape " + npyShapeText(shape) + " does not fit " + what + ": " + list;
  return false;
}
