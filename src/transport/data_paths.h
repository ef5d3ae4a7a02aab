// Which file holds each part of a data set, and the .npy shapes each part may have.
//
// A part ("mask", "TR", "TG", "TB") is NAME.npy or NAME.txt in the data folder. When only one exists it
// is used; when both exist the .npy is used and a note says so, since the .npy is the file a user most
// likely wrote last on purpose (the text form is the older, slower export) and reading it is exact;
// when neither exists the .txt path is given, so the error names the file that is missing as before.
#pragma once

#include <string>
#include <vector>

// The parts of a data set in the order they load: the file names without their format.
inline constexpr const char* kDataPartNames[4] = {"mask", "TR", "TG", "TB"};

// The path of `name` in the folder `dir`: just `name` for the working directory ("" or ".").
std::string dataFilePath(const std::string& dir, const std::string& name);

struct DataFileChoice {
  std::string path;    // the file to read
  bool npy = false;    // read it as .npy (else as text)
  bool found = false;  // NAME.npy or NAME.txt exists
  std::string note;    // "TR: both TR.npy and TR.txt exist, using TR.npy", or empty
};

// Where a data set lies, from the path the command line names.
struct DataSetPlace {
  std::string dir;          // the data folder: mask, shaders; "" for the working directory
  std::string matrix_file;  // the one file holding the whole matrix, or "" for TR, TG and TB
  std::string note;         // "d/T.npy is not read: TR, TG and TB are there too", or empty
};
// A path ending in a matrix file's extension (formats/matrix_file.h) that is not a folder is that matrix
// file, its folder the data folder. Any other path is the data folder: its T.npy (or another T.* matrix
// file) holds the matrix when TR, TG and TB are not all there; when they are, they are read as ever and
// a note says the one-file matrix is not.
DataSetPlace placeDataSet(const std::string& path);

// Picks the file of the part `base` in `dir` by the rule above.
DataFileChoice chooseDataFile(const std::string& dir, const std::string& base);

// The shapes a mask of w × h pixels may have: (w·h,) and (w, h).
std::vector<std::vector<long>> maskShapes(int w, int h);
// The shapes of one channel's matrix from an input grid to an output grid, input pixel index slowest:
// (N_in·N_out,), (N_in, N_out) and (W_in, H_in, W_out, H_out).
std::vector<std::vector<long>> matrixShapes(int in_w, int in_h, int out_w, int out_h);

// True when `shape` is one of `accepted`; otherwise false with "PATH: shape (3, 3) does not fit WHAT:
// (4096,) or (64, 64)" in `error`.
bool checkNpyShape(const char* path, const std::vector<long>& shape,
                   const std::vector<std::vector<long>>& accepted, const char* what, std::string* error);
