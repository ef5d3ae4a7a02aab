// The tile pyramid against a plain loop over each block: every texel of every level, cut into tiles of
// awkward sides, holds the largest conversion of its block of entries; the coarser levels pooled from a
// finer one are the same bytes; colour and grey matrices alike.
#include "render/tile_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "render/textures.h"

namespace {

// A matrix of the given sides whose values make every level differ from its neighbours, with a few values
// without a level of their own (NaN, negative, +inf) among them.
std::vector<float> awkwardMatrix(long n_in, long n_out, int channels) {
  std::vector<float> m(std::size_t(n_in * n_out * channels));
  for (std::size_t n = 0; n < m.size(); ++n) m[n] = float((n * 7919) % 1013) / 1013.0f;
  m[5] = std::numeric_limits<float>::quiet_NaN();
  m[m.size() / 2] = -3.0f;
  m[m.size() - 2] = std::numeric_limits<float>::infinity();
  return m;
}

// Texel (a, b) of level (di, d_o), channel c, by the plain loop over its block.
int blockLevel(const TileSource& s, int di, int d_o, long a, long b, int c) {
  int most = 0;
  for (long i = a << di; i < std::min(s.n_in, (a + 1) << di); ++i)
    for (long o = b << d_o; o < std::min(s.n_out, (b + 1) << d_o); ++o) {
      const float x = s.matrix[(i * s.n_out + o) * s.channels + (s.channels == 3 ? c : 0)];
      most = std::max(most, int(textureLevel(x, s.max_value, s.gain, s.cap, s.shows[c])));
    }
  return most;
}

struct Shape {
  long n_in, n_out;
  int channels, side;
};
const Shape kShapes[] = {
    {16, 16, 3, 4},     // square, whole tiles
    {12, 40, 3, 5},     // non-square with short blocks at both ends and short tiles
    {1, 9, 1, 2},       // one input pixel, grey
    {7, 1, 3, 3},       // one output pixel
    {33, 20, 1, 8},     // grey, odd sides
    {400, 400, 3, 64},  // 20 x 20 grids: a square matrix whose side is no power of two
    {576, 576, 3, 64},  // 24 x 24 grids
};

TileSource sourceFor(const Shape& shape, const std::vector<float>& m) {
  return {m.data(), shape.n_in, shape.n_out, shape.channels, 0.9f, 1.3f, kTransportTextureCap, {1, 0, 1}};
}

TEST(TileLevels, EveryTileOfEveryLevelHoldsItsBlocksLargestLevel) {
  for (const Shape& shape : kShapes) {
    const std::vector<float> m = awkwardMatrix(shape.n_in, shape.n_out, shape.channels);
    const TileSource s = sourceFor(shape, m);
    for (int di = 0; di <= axisLevelCount(s.n_in); ++di)
      for (int d_o = 0; d_o <= axisLevelCount(s.n_out); ++d_o) {
        // The tiles cover the level once: every texel is checked in exactly one tile.
        long covered = 0;
        for (long tx = 0; tx < tilesAlongInput(s, di, shape.side); ++tx)
          for (long ty = 0; ty < tilesAlongOutput(s, d_o, shape.side); ++ty) {
            const LevelRect r = tileRect(s, di, d_o, tx, ty, shape.side);
            ASSERT_GT(r.rows, 0);
            ASSERT_GT(r.cols, 0);
            ASSERT_LE(r.rows, shape.side);
            ASSERT_LE(r.cols, shape.side);
            std::vector<unsigned char> rgba(r.bytes(), 7);
            makeLevelRect(s, r, rgba.data());
            for (long a = 0; a < r.rows; ++a)
              for (long b = 0; b < r.cols; ++b) {
                const unsigned char* t = &rgba[std::size_t((a * r.cols + b) * 4)];
                for (int c = 0; c < 3; ++c)
                  ASSERT_EQ(int(t[c]), blockLevel(s, di, d_o, r.a0 + a, r.b0 + b, c))
                      << shape.n_in << "x" << shape.n_out << " level " << di << "," << d_o << " texel "
                      << r.a0 + a << "," << r.b0 + b << " channel " << c;
                ASSERT_EQ(int(t[3]), 255);
              }
            covered += r.rows * r.cols;
          }
        EXPECT_EQ(covered, pooledCount(s.n_in, di) * pooledCount(s.n_out, d_o));
      }
  }
}

TEST(TileLevels, PoolingAFinerLevelGivesTheLevelMadeFromTheMatrix) {
  for (const Shape& shape : kShapes) {
    const std::vector<float> m = awkwardMatrix(shape.n_in, shape.n_out, shape.channels);
    const TileSource s = sourceFor(shape, m);
    const auto whole = [&](int di, int d_o) {
      const LevelRect r{di, d_o, 0, 0, pooledCount(s.n_in, di), pooledCount(s.n_out, d_o)};
      std::vector<unsigned char> rgba(r.bytes());
      makeLevelRect(s, r, rgba.data());
      return rgba;
    };
    for (int di = 0; di < axisLevelCount(s.n_in); ++di)
      for (int d_o = 0; d_o < axisLevelCount(s.n_out); ++d_o) {
        const std::vector<unsigned char> fine = whole(di, d_o);
        const long rows = pooledCount(s.n_in, di), cols = pooledCount(s.n_out, d_o);
        std::vector<unsigned char> across(whole(di + 1, d_o).size()), down(whole(di, d_o + 1).size());
        poolLevelOnce(fine.data(), rows, cols, true, across.data());
        poolLevelOnce(fine.data(), rows, cols, false, down.data());
        EXPECT_EQ(across, whole(di + 1, d_o))
            << shape.n_in << "x" << shape.n_out << " at " << di << "," << d_o;
        EXPECT_EQ(down, whole(di, d_o + 1)) << shape.n_in << "x" << shape.n_out << " at " << di << "," << d_o;
      }
  }
}

TEST(TileLevels, CountsAndTheCoarseLevel) {
  struct Case {
    long n;
    int d;
    long texels;
  } counts[] = {{1, 0, 1}, {5, 1, 3}, {5, 2, 2}, {5, 3, 1}, {4096, 4, 256}, {307200, 10, 300}};
  for (const Case& c : counts) EXPECT_EQ(pooledCount(c.n, c.d), c.texels) << c.n << " by 2^" << c.d;
  EXPECT_EQ(axisLevelCount(1), 0);
  EXPECT_EQ(axisLevelCount(2), 1);
  EXPECT_EQ(axisLevelCount(5), 3);
  EXPECT_EQ(axisLevelCount(4096), 12);
  // A 64 × 48 → 640 × 480 matrix: at most 512 texels a side from input level 3 and output level 10.
  const TileSource s{nullptr, 3072, 307200, 3, 1, 1, kTransportTextureCap, {1, 1, 1}};
  int di = -1, d_o = -1;
  coarseLevel(s, 512, &di, &d_o);
  EXPECT_EQ(di, 3);
  EXPECT_EQ(d_o, 10);
}

// The signed display's texel (a, b), channel c, of level (di, d_o) by a plain loop over its block: an
// entry shows the mean of its shown channels after the gain, warm (1, 0.5, 0) when positive, cool (0, 0.5,
// 1) when negative, times its magnitude (held at 1, or on the log curve); the block keeps per channel the
// largest, so red holds its most positive entry and blue its most negative one, side by side.
int signedBlockLevel(const TileSource& s, int di, int d_o, long a, long b, int c) {
  int most = 0;
  for (long i = a << di; i < std::min(s.n_in, (a + 1) << di); ++i)
    for (long o = b << d_o; o < std::min(s.n_out, (b + 1) << d_o); ++o) {
      float sum = 0.0f;
      int shown = 0;
      for (int k = 0; k < 3; ++k)
        if (s.shows[k])
          sum += s.matrix[(i * s.n_out + o) * s.channels + (s.channels == 3 ? k : 0)] / s.max_value * s.gain,
              ++shown;
      const float mean = sum / float(shown);
      if (!std::isfinite(mean) || mean == 0.0f) continue;
      const float a_mean = std::fabs(mean);
      const float m = s.decades > 0 ? logFraction(a_mean, s.decades) : std::min(a_mean, 1.0f);
      const float hue = c == 1 ? 0.5f : (c == 0) == (mean > 0.0f) ? 1.0f : 0.0f;
      most = std::max(most, std::min(s.cap, int(hue * m * 255.0f)));
    }
  return most;
}

TEST(TileLevels, SignedTexelsKeepTheLargestEntryOfEachSignInEveryBlock) {
  int both = 0;  // texels holding a positive and a negative entry
  // The shapes of odd and short sides (the large square ones add nothing here).
  for (const Shape& shape : {kShapes[0], kShapes[1], kShapes[2], kShapes[3], kShapes[4]}) {
    // Values from −1.5 to 1.5 (above the top of the range at both ends), NaN and +inf among them.
    std::vector<float> m = awkwardMatrix(shape.n_in, shape.n_out, shape.channels);
    for (std::size_t n = 6; n < m.size() - 2; ++n) m[n] = m[n] * 3.0f - 1.5f;
    for (int decades : {0, 3}) {
      TileSource s = sourceFor(shape, m);
      s.signed_display = true;
      s.decades = decades;
      for (int di = 0; di <= axisLevelCount(s.n_in); ++di)
        for (int d_o = 0; d_o <= axisLevelCount(s.n_out); ++d_o) {
          const long rows = pooledCount(s.n_in, di), cols = pooledCount(s.n_out, d_o);
          std::vector<unsigned char> level(std::size_t(rows * cols * 4));
          makeLevelRect(s, {di, d_o, 0, 0, rows, cols}, level.data());
          for (long a = 0; a < rows; ++a)
            for (long b = 0; b < cols; ++b) {
              const unsigned char* t = &level[std::size_t((a * cols + b) * 4)];
              for (int c = 0; c < 3; ++c)
                ASSERT_EQ(int(t[c]), signedBlockLevel(s, di, d_o, a, b, c))
                    << shape.n_in << "x" << shape.n_out << " decades " << decades << " level " << di << ","
                    << d_o << " texel " << a << "," << b << " channel " << c;
              both += t[0] > 0 && t[2] > 0;
            }
          // The coarser levels pooled from this one are the ones made from the matrix.
          if (di < axisLevelCount(s.n_in)) {
            std::vector<unsigned char> pooled(std::size_t(pooledCount(s.n_in, di + 1) * cols * 4)),
                made(pooled.size());
            poolLevelOnce(level.data(), rows, cols, true, pooled.data());
            makeLevelRect(s, {di + 1, d_o, 0, 0, pooledCount(s.n_in, di + 1), cols}, made.data());
            EXPECT_EQ(pooled, made) << shape.n_in << "x" << shape.n_out << " at " << di << "," << d_o;
          }
        }
    }
  }
  EXPECT_GT(both, 100) << "the blocks hardly mix the signs";
}

// Rows longer than the tile maker converts at a time, at the finest level and at pooled ones, in every
// display: each texel is the plain loop's largest conversion of its block's entries (textureLevel with the
// show flag, or signedTexel), wherever the rectangle starts and however short its last piece of a row is.
TEST(TileLevels, LongRowsInEveryDisplayHoldTheConversionOfTheirEntries) {
  struct Display {
    const char* name;
    bool signed_display;
    int decades, cap;
    int shows[3];
  };
  const Display displays[] = {
      {"linear", false, 0, kTransportTextureCap, {1, 1, 1}},
      {"linear, red hidden", false, 0, kOverviewTextureCap, {0, 1, 1}},
      {"log", false, 3, kTransportTextureCap, {1, 1, 1}},
      {"log, blue hidden", false, 2, kOverviewTextureCap, {1, 1, 0}},
      {"signed", true, 0, kTransportTextureCap, {1, 1, 1}},
      {"signed log, green only", true, 3, kTransportTextureCap, {0, 1, 0}},
  };
  const LevelRect rects[] = {
      {0, 0, 0, 0, 5, 1037},  // whole rows: four pieces and a short one
      {0, 0, 2, 3, 3, 517},   // starting inside a row, ending before its end
      {0, 0, 4, 1036, 1, 1},  // the last entry alone
      {0, 1, 1, 5, 3, 300},   // pairs of entries, pieces ending inside a pair
      {1, 9, 0, 0, 3, 3},     // blocks of 512 entries longer than a piece, the last cut short
  };
  for (int channels : {3, 1}) {
    const long n_in = 5, n_out = 1037;
    std::vector<float> m = awkwardMatrix(n_in, n_out, channels);
    // Above the top of the range and below zero too.
    for (std::size_t n = 6; n < m.size() - 2; ++n) m[n] = m[n] * 1.6f - 0.3f;
    for (const Display& d : displays) {
      TileSource s{m.data(), n_in, n_out, channels, 0.9f, 1.3f, d.cap, {d.shows[0], d.shows[1], d.shows[2]}};
      s.decades = d.decades;
      s.signed_display = d.signed_display;
      for (const LevelRect& r : rects) {
        std::vector<unsigned char> rgba(r.bytes(), 7);
        makeLevelRect(s, r, rgba.data());
        for (long a = 0; a < r.rows; ++a)
          for (long b = 0; b < r.cols; ++b) {
            int most[3] = {0, 0, 0};
            for (long i = (r.a0 + a) << r.di; i < std::min(n_in, (r.a0 + a + 1) << r.di); ++i)
              for (long o = (r.b0 + b) << r.d_o; o < std::min(n_out, (r.b0 + b + 1) << r.d_o); ++o) {
                const float* entry = &m[std::size_t((i * n_out + o) * channels)];
                unsigned char colour[3];
                if (d.signed_display)
                  signedTexel(entry, channels, s.max_value, s.gain, s.cap, s.shows, s.decades, colour);
                for (int c = 0; c < 3; ++c)
                  most[c] = std::max(
                      most[c], d.signed_display ? int(colour[c])
                                                : int(textureLevel(entry[channels == 3 ? c : 0], s.max_value,
                                                                   s.gain, s.cap, s.shows[c], s.decades)));
              }
            const unsigned char* t = &rgba[std::size_t((a * r.cols + b) * 4)];
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(int(t[c]), most[c])
                  << d.name << ", " << channels << " channel(s), level " << r.di << "," << r.d_o << " texel "
                  << r.a0 + a << "," << r.b0 + b << " channel " << c;
            ASSERT_EQ(int(t[3]), 255);
          }
      }
    }
  }
}

// The tile maker runs on all cores for a large rectangle: the bytes are those of one thread.
TEST(TileLevels, LargeRectangleGivesTheSameBytesAsItsRowsOneByOne) {
  const Shape shape{96, 12000, 3, 0};
  const std::vector<float> m = awkwardMatrix(shape.n_in, shape.n_out, shape.channels);
  const TileSource s = sourceFor(shape, m);
  const LevelRect all{0, 1, 0, 0, 96, 6000};
  std::vector<unsigned char> whole(all.bytes());
  makeLevelRect(s, all, whole.data());
  for (long a = 0; a < all.rows; a += 17) {
    const LevelRect row{0, 1, a, 0, 1, 6000};
    std::vector<unsigned char> one(row.bytes());
    makeLevelRect(s, row, one.data());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), whole.begin() + std::ptrdiff_t(a * 6000 * 4)))
        << "row " << a;
  }
}

}  // namespace
