// Opening a matrix file: the one door through which every format hands the data set its array.
//
// The format follows from the name (".npy"); a data folder holding the whole matrix as one file names it
// "T" with the extension of its format. What the file's axes are (--axes, --pixel-order) and the grid
// sides the command line gives travel with the options, so every format sees the same request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/array_source.h"
#include "formats/axes.h"

namespace formats {

// How to read a matrix file: the command line's description of it.
struct MatrixFileOptions {
  std::string axes;                         // --axes LIST; empty: the default of the array's dimensions
  PixelOrder pixel_order = PixelOrder::xy;  // --pixel-order
  GridSides input, output;                  // --input WxH, --output WxH; 0 × 0 when not given
  std::string dataset;                      // --dataset NAME: the array of a file holding several
};

// The extensions of the matrix files openMatrixFile reads, with their dot, in the order a data folder's
// "T.*" files are looked for.
const std::vector<std::string>& matrixFileExtensions();
// True when `path` ends in one of them.
bool isMatrixFileName(const std::string& path);
// The path of the one-file matrix in the folder `dir` ("" for the working directory): the first
// T.<extension> that exists, or "" when there is none.
std::string findMatrixFile(const std::string& dir);

// Opens the matrix file at `path` by its extension. Null with one line in `error` (starting with the
// path) when the file cannot be read as that format.
std::unique_ptr<ArraySource> openMatrixFile(const std::string& path, const MatrixFileOptions& options,
                                            std::string* error);

// Opens the file and works out its layout from its shape and the options (formats/axes.h).
bool openMatrix(const std::string& path, const MatrixFileOptions& options,
                std::unique_ptr<ArraySource>* source, MatrixLayout* layout, std::string* error);

// The same for the scan folder `dir` (formats/scan_folder.h), with the dark frame `black` when not empty:
// its array (images, H_out, W_out, channels) reads as the axes i,oy,ox,c unless options.axes says
// otherwise, image n being projector pixel n in the options' pixel order. An image count other than the
// --input grid's pixel count is one line naming the folder.
bool openScanMatrix(const std::string& dir, const std::string& black, const MatrixFileOptions& options,
                    std::unique_ptr<ArraySource>* source, MatrixLayout* layout, std::string* error);

}  // namespace formats
