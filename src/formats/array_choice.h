// Which array of a file holding several (an HDF5 file, a MATLAB file) is the matrix: the one --dataset
// names, else the only floating-point array of two or more dimensions.
#pragma once

#include <string>
#include <vector>

namespace formats {

// One array of a file as its reader lists it.
struct ArrayEntry {
  std::string name;         // "/T" in an HDF5 file, "T" in a MATLAB file
  std::vector<long> shape;  // as the reader will present it (C order)
  std::string type;         // "float32", "float64", "int32", "complex double", ...
  bool floating = false;    // float32 or float64 values, which the reader can return
  bool vector = false;      // a MATLAB row or column vector: one dimension, though MATLAB gives it two
  std::string note;         // why the array cannot be read though listed ("is behind an external link ...")
};

// "(40, 30, 3)".
std::string shapeText(const std::vector<long>& shape);

// The index into `entries` of the array to read from the file `file`: the one named `wanted` (a leading
// '/' is optional) when it is not empty, else the only floating-point entry of two or more dimensions.
// Returns -1 with one line in `error` naming the file when `wanted` is missing or not floating point, or
// when no entry or several fit (the line then lists them, so the user can pick one with --dataset).
int chooseArray(const std::string& file, const std::vector<ArrayEntry>& entries, const std::string& wanted,
                std::string* error);

}  // namespace formats
