#include "render/tile_levels.h"

#include <algorithm>
#include <cmath>

#include "formats/lanes.h"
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

namespace {

// Entries converted at a time: their levels stay in the first-level cache until they are pooled.
constexpr long kRunEntries = 256;

// The linear levels of values[0 .. count), the show flags not yet applied; in the processor's widest
// vectors where the build has them: the same IEEE operations on more lanes at once, so the same bytes.
LTVIEW_WIDEST_VECTORS
void linearLevels(const float* values, long count, float max_value, float gain, int cap,
                  unsigned char* levels) {
  for (long k = 0; k < count; ++k) levels[k] = textureLevel(values[k], max_value, gain, cap, 1);
}

// The levels of the entries row[0 .. count) (their channels' floats), three bytes an entry, the show
// flags applied: the values go through the conversion as one straight loop, which the compiler vectorises.
void entryLevels(const TileSource& src, const float* row, long count, unsigned char* levels) {
  const int ch = src.channels;
  if (src.signed_display) {
    for (long e = 0; e < count; ++e)
      signedTexel(row + e * ch, ch, src.max_value, src.gain, src.cap, src.shows, src.decades, levels + 3 * e);
    return;
  }
  const float max_value = src.max_value, gain = src.gain;
  const int cap = src.cap, decades = src.decades;
  const long values = count * ch;
  // Grey values land in the last third, then spread over three channels in place from the front.
  unsigned char* const value_levels = ch == 3 ? levels : levels + 2 * count;
  if (decades > 0)
    for (long k = 0; k < values; ++k)
      value_levels[k] = textureLevel(row[k], max_value, gain, cap, 1, decades);
  else
    linearLevels(row, values, max_value, gain, cap, value_levels);
  const int s0 = src.shows[0], s1 = src.shows[1], s2 = src.shows[2];
  if (ch == 1) {
    for (long e = 0; e < count; ++e) {
      const int n = value_levels[e];
      levels[3 * e] = (unsigned char)(n * s0);
      levels[3 * e + 1] = (unsigned char)(n * s1);
      levels[3 * e + 2] = (unsigned char)(n * s2);
    }
  } else if (s0 != 1 || s1 != 1 || s2 != 1) {
    for (long e = 0; e < count; ++e) {
      levels[3 * e] = (unsigned char)(levels[3 * e] * s0);
      levels[3 * e + 1] = (unsigned char)(levels[3 * e + 1] * s1);
      levels[3 * e + 2] = (unsigned char)(levels[3 * e + 2] * s2);
    }
  }
}

}  // namespace

void makeLevelRect(const TileSource& src, const LevelRect& rect, unsigned char* rgba) {
  const long n_in = src.n_in, n_out = src.n_out, ch = src.channels;
  const int d_o = rect.d_o;
  const long entries = (rect.rows << rect.di) * (rect.cols << d_o);
  // At level 0 each entry is its texel: written once, nothing to pool.
  const bool one_each = rect.di == 0 && d_o == 0;
  // The output entries of the rectangle's columns, the last block cut short by the matrix's edge.
  const long o_first = rect.b0 << d_o, o_end = std::min(n_out, (rect.b0 + rect.cols) << d_o);
  // Each texel row reads its block of matrix rows, each straight through the rectangle's columns.
#pragma omp parallel for schedule(dynamic, 1) if (entries >= (1L << 20) && rect.rows > 1) \
    num_threads(teamFor(entries, 1L << 13))  // one below twice 8 Ki entries (each ~50 us)
  for (long a = 0; a < rect.rows; ++a) {
    unsigned char* out = rgba + a * rect.cols * 4;
    if (!one_each)
      for (long b = 0; b < rect.cols; ++b) {
        out[4 * b] = out[4 * b + 1] = out[4 * b + 2] = 0;
        out[4 * b + 3] = 255;
      }
    unsigned char levels[3 * kRunEntries];
    long i0, i1;
    pooledBlock(rect.di, (rect.a0 + a) << rect.di, n_in, &i0, &i1);
    for (long i = i0; i < i1; ++i) {
      const float* row = src.matrix + i * n_out * ch;
      for (long o0 = o_first; o0 < o_end; o0 += kRunEntries) {
        const long count = std::min(kRunEntries, o_end - o0);
        entryLevels(src, row + o0 * ch, count, levels);
        if (one_each) {
          unsigned char* texel = out + 4 * (o0 - o_first);
          for (long e = 0; e < count; ++e) {
            texel[4 * e] = levels[3 * e];
            texel[4 * e + 1] = levels[3 * e + 1];
            texel[4 * e + 2] = levels[3 * e + 2];
            texel[4 * e + 3] = 255;
          }
          continue;
        }
        for (long e = 0; e < count; ++e) {
          unsigned char* texel = out + 4 * (((o0 + e) >> d_o) - rect.b0);
          for (int c = 0; c < 3; ++c) texel[c] = std::max(texel[c], levels[3 * e + c]);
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
    num_threads(teamFor(out_rows* out_cols, 1L << 16))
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
