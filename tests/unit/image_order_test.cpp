// Pixel orders: the one conversion between ltview's k = x·H + y and a file's index, and images of a grid
// as files in either order hold them.
#include "transport/image_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4 × 3 grid: pixel (x, y) is k = x·3 + y in ltview and n = y·4 + x in image order.
TEST(PixelIndex, ImageOrderCountsRowByRow) {
  const struct {
    int x, y;
  } pixels[] = {{0, 0}, {1, 0}, {3, 0}, {0, 1}, {2, 1}, {3, 2}};
  for (const auto& p : pixels) {
    const long k = p.x * 3 + p.y, n = p.y * 4 + p.x;
    EXPECT_EQ(filePixelIndex(k, 4, 3, PixelOrder::yx), n) << p.x << ", " << p.y;
    EXPECT_EQ(viewerPixelIndex(n, 4, 3, PixelOrder::yx), k) << p.x << ", " << p.y;
    EXPECT_EQ(filePixelIndex(k, 4, 3, PixelOrder::xy), k);
    EXPECT_EQ(viewerPixelIndex(k, 4, 3, PixelOrder::xy), k);
  }
}

TEST(PixelIndex, BothWaysAreInversesOnEveryGridShape) {
  const int sides[][2] = {{1, 1}, {1, 7}, {7, 1}, {5, 5}, {16, 12}, {12, 16}};
  for (const auto& s : sides) {
    std::vector<int> seen(std::size_t(s[0] * s[1]), 0);
    for (long k = 0; k < long(s[0]) * s[1]; ++k) {
      const long n = filePixelIndex(k, s[0], s[1], PixelOrder::yx);
      ASSERT_GE(n, 0);
      ASSERT_LT(n, long(s[0]) * s[1]);
      ++seen[std::size_t(n)];
      EXPECT_EQ(viewerPixelIndex(n, s[0], s[1], PixelOrder::yx), k);
    }
    for (int count : seen) EXPECT_EQ(count, 1) << s[0] << " x " << s[1];  // a permutation
  }
}

TEST(ImageShape, ColumnsFirstOrRowsFirst) {
  EXPECT_EQ(imageShape(40, 30, PixelOrder::xy), (std::vector<long>{40, 30}));
  EXPECT_EQ(imageShape(40, 30, PixelOrder::yx), (std::vector<long>{30, 40}));
  EXPECT_EQ(imageShape(40, 30, PixelOrder::yx, 3), (std::vector<long>{30, 40, 3}));
}

TEST(ImageShape, OnlyTheTransposedShapeGetsTheHint) {
  EXPECT_EQ(transposedImageHint({40, 30, 3}, 40, 30, PixelOrder::yx, "the camera light"),
            "shape (40, 30, 3) fits the camera light only transposed; the matrix was read in image order, "
            "so it is (30, 40, 3), row y first: save a.swapaxes(0, 1)");
  EXPECT_EQ(transposedImageHint({12, 16}, 16, 12, PixelOrder::xy, "the input pattern"),
            "shape (12, 16) fits the input pattern only transposed; in ltview's pixel order it is (16, 12), "
            "column x first: save a.swapaxes(0, 1)");
  EXPECT_EQ(transposedImageHint({30, 40, 3}, 40, 30, PixelOrder::yx, "x"), "");  // it fits
  EXPECT_EQ(transposedImageHint({40, 30, 2}, 40, 30, PixelOrder::yx, "x"), "");  // no image at all
  EXPECT_EQ(transposedImageHint({8, 8, 3}, 8, 8, PixelOrder::yx, "x"), "");      // square: both fit
  EXPECT_EQ(transposedImageHint({1200}, 40, 30, PixelOrder::yx, "x"), "");
}

// Image order's values through a file and back, against the element [y, x, c] worked out by hand.
TEST(ImageValues, ImageOrderWritesAndReadsElementYXC) {
  const int w = 3, h = 2;
  std::vector<float> image(3 * w * h);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      for (int c = 0; c < 3; ++c) image[(x * h + y) * 3 + c] = float(100 * x + 10 * y + c);
  std::vector<float> file(image.size());
  imageInFileOrder(image.data(), w, h, 3, PixelOrder::yx)(0, long(file.size()), file.data());
  // C order over (2, 3, 3): [y, x, c].
  const std::vector<float> expected = {0,   1,   2,   100, 101, 102, 200, 201, 202,
                                       10,  11,  12,  110, 111, 112, 210, 211, 212};
  EXPECT_EQ(file, expected);
  std::vector<float> back(image.size());
  imageFromFileOrder(file.data(), w, h, 3, PixelOrder::yx, back.data());
  EXPECT_EQ(back, image);
  // A piece from the middle, as a writer's worker asks for it.
  std::vector<float> piece(4);
  imageInFileOrder(image.data(), w, h, 3, PixelOrder::yx)(7, 4, piece.data());
  EXPECT_EQ(piece, (std::vector<float>{201, 202, 10, 11}));
  // ltview's own order is the buffer itself.
  imageInFileOrder(image.data(), w, h, 3, PixelOrder::xy)(0, long(file.size()), file.data());
  EXPECT_EQ(file, image);
}

}  // namespace
