// The axes of a matrix file and how they map onto the viewer's own layout.
//
// A matrix file holds one array; `--axes LIST` names its axes in order (C order, the last fastest):
//   i, o     a projector / camera pixel index, counted as the pixel order says
//   ix, iy   the projector grid's columns and rows; ox, oy the camera grid's
//   c        the colour channel: 3 values (red, green, blue), or 1 for a grey matrix
//   ic, oc   a projector / camera pixel and its channel merged as pixel·3 + c
// The pixel order says how a flat pixel index k counts: `xy` is ltview's own k = x·H + y, `yx` is image
// order k = y·W + x (NumPy and OpenCV images flattened row by row).
//
// The native layout, which the viewer holds in memory: T(i, o, c) at (i·N_out + o)·C + c, C = 3 for colour
// and 1 for grey, i and o in xy order. A file whose axes already run in that order is used where it lies;
// any other order is rearranged once (formats/rearrange.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "state/indices.h"  // PixelOrder

// The columns and rows of one grid; 0 × 0 when not known (yet).
struct GridSides {
  int w = 0, h = 0;
  bool known() const { return w > 0 && h > 0; }
};
// The longest side a grid may have on the command line or in a shape: every pixel index of a grid of up
// to 2^31 pixels fits an int, and memory and the texture limit are checked on top.
constexpr int kMaxGridSide = 65536;

namespace formats {

enum class Axis { i, o, ix, iy, ox, oy, c, ic, oc };
using PixelOrder = ::PixelOrder;

// "i,o,c" or "oc i" (commas or blanks) into axes. An unknown or repeated name is false with one line in
// `error`, without a file name: "unknown axis 'z' in --axes (names: i o ix iy ox oy c ic oc)".
bool parseAxes(const std::string& list, std::vector<Axis>* axes, std::string* error);
// The axes a file of `dims` dimensions has when --axes is not given: i,o,c (3-D), ix,iy,ox,oy,c (5-D),
// i,o and ix,iy,ox,oy (grey); empty for any other count.
std::vector<Axis> defaultAxes(std::size_t dims);
// "i,o,c": the axes as --axes writes them.
std::string axesText(const std::vector<Axis>& axes);

// One axis of the file as the rearranging reads it: `length` values in the file's C order, each step
// `stride` floats apart in the native layout. A flat pixel axis in image order, or a merged pixel and
// channel axis, becomes two or three of these.
struct RunAxis {
  long length = 1;
  long stride = 0;
};

// What a matrix file's array is, once its axes are known: the two grids, the channels, and where each of
// its values goes in the native layout.
struct MatrixLayout {
  GridSides input, output;
  int channels = 3;
  std::vector<RunAxis> runs;  // in the order the file stores them, the slowest first; their lengths
                              // multiply to the file's values
  // How the user counts each grid's pixels: yx under --pixel-order yx or for a grid the file names by
  // its rows first (oy before ox, an image); masks, patterns, saves and typed indices follow it.
  PixelOrder input_order = PixelOrder::xy, output_order = PixelOrder::xy;
  // True when the file's values already run in the native order: it can be used where it lies.
  bool native() const;
};

// Works out the layout of an array of `shape` with `axes` (defaultAxes when empty) and the pixel order.
// `axes` name the axes of `shape` as NumPy shows them; with `fortran_order` the file stores them with the
// first fastest, so the runs go in the reverse order of the axes (a flat pixel axis keeps the order of its
// own runs: it is one axis of the file either way).
// The grid sides come from the grid axes, else from `input` / `output` when given (--input, --output),
// else from a square pixel count. `name` starts the error line, such as "T.npy: --axes i,o,c names 3
// axes, the array has 2: shape (1200, 192)".
bool resolveLayout(const std::string& name, const std::vector<long>& shape, const std::vector<Axis>& axes,
                   PixelOrder order, const GridSides& input, const GridSides& output, MatrixLayout* layout,
                   std::string* error, bool fortran_order = false);

}  // namespace formats
