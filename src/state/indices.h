// Index arithmetic every layer shares.
#pragma once

#include <algorithm>

// An index kept inside 0 .. count − 1 (count ≥ 1): a counter, a grid cell or a table entry past either end
// stays at that end.
inline int clampIndex(int index, int count) { return std::clamp(index, 0, count - 1); }

// How a file counts the pixels of a W × H grid: `xy` is ltview's own k = x·H + y, `yx` image order
// n = y·W + x (NumPy and OpenCV images flattened row by row, an (H, W) array).
enum class PixelOrder { xy, yx };

// The file's index of ltview's pixel k, and ltview's pixel of the file's index n: the one conversion
// between the two counts, used wherever an index or an image crosses between the viewer and a file.
inline long filePixelIndex(long k, long w, long h, PixelOrder order) {
  return order == PixelOrder::xy ? k : (k % h) * w + k / h;
}
inline long viewerPixelIndex(long n, long w, long h, PixelOrder order) {
  return order == PixelOrder::xy ? n : (n % w) * h + n / w;
}
