// MATLAB .mat files through libmatio: version 5 (also compressed) and version 7.3 (HDF5 inside).
//
// MATLAB stores its arrays column-major: the first index runs fastest. A MATLAB array of size
// [A, B, C] is therefore presented with its axes reversed, as the C-order array (C, B, A): the same
// values in the same order, so --axes names the reversed axes. A MATLAB scan stack T of size
// [H_out, W_out, 3, N_in] (T(:, :, :, i) the camera image of projector pixel i) is (N_in, 3, W_out,
// H_out) here: `ltview --axes i,c,ox,oy T.mat`. Its camera pixels then count down each column first,
// as MATLAB's own linear index does, which is ltview's k = x·H + y.
//
// - the matrix is a single (float32) or double (float64) real, full array; integer, logical, complex,
//   sparse, character, cell and struct variables are listed but not read; a row or column vector
//   counts as one dimension when the matrix is chosen without --dataset;
// - version 5 variables are read whole by libmatio when the file is opened (held as floats);
// - a version 5 file's elements are checked before libmatio reads one (sizes against the file, the
//   compressed stream ending with its element, the values against the shape and class): libmatio reads
//   past a cut as zeros and does not check a stream's end;
// - version 7.3 variables are HDF5 datasets: the HDF5 reader lists the top-level ones and reads their
//   values, chunk by chunk on all cores;
// - errors are one line naming the file and the variable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/array_choice.h"
#include "formats/array_source.h"

namespace formats {

// Every variable of the MATLAB file at `path`, shapes presented as above; `version73` tells the kind.
bool listMatArrays(const std::string& path, std::vector<ArrayEntry>* entries, bool* version73,
                   std::string* error);

// Opens the variable `variable` of the MATLAB file at `path`, or with `variable` empty the only
// floating-point array of two or more dimensions (chooseArray).
std::unique_ptr<ArraySource> openMatFile(const std::string& path, const std::string& variable,
                                         std::string* error);

}  // namespace formats
