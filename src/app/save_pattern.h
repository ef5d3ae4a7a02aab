// Input patterns from files, and the relighting without a window that scripts use.
//
// A pattern file is a .npy of shape (W_in, H_in) (one value for all three channels) or (W_in, H_in, 3),
// float32 or float64, element [x, y] belonging to pixel k = x·H_in + y; for a grid read in image order
// (pixel_order_in yx) (H_in, W_in) or (H_in, W_in, 3), element [y, x], the array of the other order being
// refused as transposed (transport/image_order.h); or a PNG of W_in × H_in pixels,
// x to the right and y downwards as the input view shows it, each level read as level / 255 (level / 65535
// in a 16-bit PNG). Any other name ending, shape or size is refused with one line naming the file.
#pragma once

#include <string>
#include <vector>

#include "state/indices.h"  // PixelOrder
#include "transport/data_set.h"
#include "transport/output_check.h"

// Reads the pattern at `path` into `pattern` (3 floats a pixel, RGB by pixel index), at the projector's
// grid, or with `camera` at the camera's (W_out, H_out) as the camera light of --relight --dual.
bool readPatternFile(const std::string& path, std::vector<float>* pattern, std::string* error,
                     bool camera = false);

// Reads a target camera image for the solver: the same files as a pattern, at the camera's grid (W_out,
// H_out); values that are not finite are refused.
bool readTargetFile(const std::string& path, std::vector<float>* target, std::string* error);

// A width × height image (3 floats a pixel) as float32 .npy at an --out path, in the pixel order the
// matrix was read in, through writeOutputFile (transport/save_files.h): a link to its target, a FIFO or a
// device directly, a regular file replaced only once the new one is complete.
bool writeOutput(const std::string& path, int width, int height, PixelOrder order, const float* image,
                 std::string* error);

// ltview --relight PATTERN --out FILE.npy [DATA_DIR]: loads the data set, relights it with the pattern as
// the viewer does and writes the output image as float32 (W_out, H_out, 3). With `dual` (--dual) the
// pattern is the camera light, unmasked as painting it is, and the dual image is written as float32
// (W_in, H_in, 3). `read` lists every file the run reads: an --out naming one is refused before the load
// (transport/output_check.h). Returns the exit status: 0, or 2 after one line on standard error.
int relightWithoutWindow(const std::string& pattern_path, const std::string& out_path,
                         const std::string& data_dir, const GridSides& input_sides,
                         const GridSides& output_sides, const FilesRead& read, bool dual = false);
