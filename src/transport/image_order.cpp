/*
 * Converts grid images between the pixel order of the user's files and ltview's own, and words the
 * refusal of an array that fits only when transposed. Shapes and values must follow the same
 * order, since the shape alone tells a reader which axis runs fastest.
 */
#include "transport/image_order.h"

#include <algorithm>

std::vector<long> imageShape(int w, int h, PixelOrder order, int channels) {
  std::vector<long> shape = order == PixelOrder::xy ? std::vector<long>{w, h} : std::vector<long>{h, w};
  if (channels) shape.push_back(channels);
  return shape;
}

std::string transposedImageHint(const std::vector<long>& shape, int w, int h, PixelOrder order,
                                const std::string& what) {
  // A square grid has the same shape in both orders, so a transposed image cannot be told by shape
  // and gets no hint.
  if (w == h || shape.size() < 2 || shape.size() > 3 || (shape.size() == 3 && shape[2] != 3)) return "";
  const int channels = shape.size() == 3 ? int(shape[2]) : 0;
  const PixelOrder other = order == PixelOrder::xy ? PixelOrder::yx : PixelOrder::xy;
  if (shape != imageShape(w, h, other, channels)) return "";
  const std::string wanted = npyShapeText(imageShape(w, h, order, channels));
  return "shape " + npyShapeText(shape) + " fits " + what + " only transposed; " +
         (order == PixelOrder::yx ? "the matrix was read in image order, so it is " + wanted + ", row y first"
                                  : "in ltview's pixel order it is " + wanted + ", column x first") +
         ": save a.swapaxes(0, 1)";
}

void imageFromFileOrder(const float* file, int w, int h, int per_pixel, PixelOrder order, float* image) {
  const long pixels = long(w) * h;
  for (long k = 0; k < pixels; ++k) {
    // With w = 4, h = 3 under yx, pixel (1, 2) is k = 1·3 + 2 = 5 and comes from file pixel 2·4 +
    // 1 = 9.
    const float* from = file + filePixelIndex(k, w, h, order) * per_pixel;
    std::copy(from, from + per_pixel, image + k * per_pixel);
  }
}

NpyValueSource imageInFileOrder(const float* image, int w, int h, int per_pixel, PixelOrder order) {
  if (order == PixelOrder::xy) return npyValuesOf(image, 1);
  // The source holds the pointer, not the values, so image must outlive it. A run may start inside
  // a pixel: with three floats each, f = 7 is channel 1 of file pixel 2.
  return [image, w, h, per_pixel, order](long first, long count, float* out) {
    for (long f = first; f < first + count; ++f)
      *out++ = image[viewerPixelIndex(f / per_pixel, w, h, order) * per_pixel + f % per_pixel];
  };
}
