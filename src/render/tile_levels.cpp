#include "render/tile_levels.h"

#include <algorithm>
#include <cmath>

#include "formats/teams.h"
#include "render/textures.h"

long tilesAlongInput(const TileSource& src, int di, int side) {
  return (pooledCount(src.n_in, di) + side - 1) / side;
}

long tilesAlongOutput(const TileSource& src, int d_o, int side) {
  return (pooledCount(src.n_out, d_o) + side - 1) / side;
}

LevelRect tileRect(const TileSource& src, int di, int d_o, long tx, long ty, int side) {
  const long a0 = tx * side, b0 = ty * side;
  return {di,
          d_o,
          a0,
          b0,
          std::min<long>(side, pooledCount(src.n_in, di) - a0),
          std::min<long>(side, pooledCount(src.n_out, d_o) - b0)};
}

void makeLevelRect(const TileSource& src, const LevelRect& rect, unsigned char* rgba) {
  const long n_in = src.n_in, n_out = src.n_out, ch = src.channels;
  const long entries = (rect.rows << rect.di) * (rect.cols << rect.d_o);
  // Each texel row reads its block of matrix rows, each straight through the rectangle's columns.
#pragma omp parallel for schedule(dynamic, 1) if (entries >= (1L << 20) && rect.rows > 1) \
    num_threads(teamFor(entries, 1L << 13))  // one below twice 8 Ki entries (each ~50 us)
  for (long a = 0; a < rect.rows; ++a) {
    unsigned char* out = rgba + a * rect.cols * 4;
    for (long b = 0; b < rect.cols; ++b) {
      out[4 * b] = out[4 * b + 1] = out[4 * b + 2] = 0;
      out[4 * b + 3] = 255;
    }
    long i0, i1;
    pooledBlock(rect.di, (rect.a0 + a) << rect.di, n_in, &i0, &i1);
    for (long i = i0; i < i1; ++i) {
      const float* row = src.matrix + i * n_out * ch;
      for (long b = 0; b < rect.cols; ++b) {
        long o0, o1;
        pooledBlock(rect.d_o, (rect.b0 + b) << rect.d_o, n_out, &o0, &o1);
        unsigned char* texel = out + 4 * b;
        if (src.signed_display) {
          for (long o = o0; o < o1; ++o) {
            unsigned char colour[3];
            signedTexel(row + o * ch, int(ch), src.max_value, src.gain, src.cap, src.shows, src.decades,
                        colour);
            for (int c = 0; c < 3; ++c) texel[c] = std::max(texel[c], colour[c]);
          }
          continue;
        }
        for (long o = o0; o < o1; ++o)
          for (int c = 0; c < 3; ++c) {
            const unsigned char level = textureLevel(row[o * ch + (ch == 3 ? c : 0)], src.max_value, src.gain,
                                                     src.cap, src.shows[c], src.decades);
            texel[c] = std::max(texel[c], level);
          }
      }
    }
  }
}

bool texelsFromMaxima(const TileSource& src) {
  if (src.signed_display || std::signbit(src.max_value) || std::signbit(src.gain) || src.cap < 0 ||
      src.cap > 255)
    return false;
  for (int c = 0; c < 3; ++c)
    if (src.shows[c] != 0 && src.shows[c] != 1) return false;
  return true;
}

void texelsOfMaxima(const TileSource& src, const float* maxima, long texels, unsigned char* rgba) {
  const int ch = src.channels;
  // One thread below twice 64 Ki texels.
#pragma omp parallel for schedule(static) if (texels >= 65536) num_threads(teamFor(texels, 1L << 16))
  for (long t = 0; t < texels; ++t) {
    const float* m = maxima + t * ch;
    unsigned char* out = rgba + 4 * t;
    for (int c = 0; c < 3; ++c)
      out[c] = textureLevel(m[ch == 3 ? c : 0], src.max_value, src.gain, src.cap, src.shows[c], src.decades);
    out[3] = 255;
  }
}

void poolLevelOnce(const unsigned char* src, long rows, long cols, bool along_input, unsigned char* dst) {
  const long out_rows = along_input ? (rows + 1) / 2 : rows, out_cols = along_input ? cols : (cols + 1) / 2;
  // One thread below twice 64 Ki texels (each about 40 us of pooling).
#pragma omp parallel for schedule(static) if (out_rows * out_cols >= 65536) \
    num_threads(teamFor(out_rows * out_cols, 1L << 16))
  for (long a = 0; a < out_rows; ++a)
    for (long b = 0; b < out_cols; ++b) {
      const long a0 = along_input ? 2 * a : a, b0 = along_input ? b : 2 * b;
      const long a1 = along_input ? std::min(rows - 1, a0 + 1) : a0;
      const long b1 = along_input ? b0 : std::min(cols - 1, b0 + 1);
      const unsigned char* p = src + (a0 * cols + b0) * 4;
      const unsigned char* q = src + (a1 * cols + b1) * 4;
      unsigned char* d = dst + (a * out_cols + b) * 4;
      for (int c = 0; c < 3; ++c) d[c] = std::max(p[c], q[c]);
      d[3] = 255;
    }
}

void coarseLevel(const TileSource& src, long most, int* di, int* d_o) {
  *di = 0, *d_o = 0;
  while (pooledCount(src.n_in, *di) > most) ++*di;
  while (pooledCount(src.n_out, *d_o) > most) ++*d_o;
}
