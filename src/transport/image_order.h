// Images of a grid as the user's files hold them: in the pixel order the matrix was read in
// (state/indices.h). Under xy an image is the array (W, H[, 3]), element [x, y]; under yx it is (H, W[, 3]),
// element [y, x], rows first as NumPy and OpenCV images are. PNG pictures are x to the right, y downwards,
// in either order.
#pragma once

#include <string>
#include <vector>

#include "formats/npy.h"  // NpyValueSource
#include "state/indices.h"

// The array shape of an image of a w × h grid in `order`: (w, h) or (h, w), then `channels` when not 0.
std::vector<long> imageShape(int w, int h, PixelOrder order, int channels = 0);

// When `shape` is no image shape of `order` but the other order's (the array transposed, w ≠ h), the reason
// to refuse it: "shape (40, 30, 3) fits the camera light only transposed; ...", naming `what` and the shape
// wanted; else "".
std::string transposedImageHint(const std::vector<long>& shape, int w, int h, PixelOrder order,
                                const std::string& what);

// `per_pixel` floats a pixel from the file's order into ltview's: image[k] is file[filePixelIndex(k)].
// The two buffers are distinct.
void imageFromFileOrder(const float* file, int w, int h, int per_pixel, PixelOrder order, float* image);

// The values of `image` (per_pixel floats a pixel, by ltview's k) in the file's C order over imageShape.
NpyValueSource imageInFileOrder(const float* image, int w, int h, int per_pixel, PixelOrder order);
