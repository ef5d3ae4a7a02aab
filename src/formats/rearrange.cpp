#include "formats/rearrange.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

namespace formats {

namespace {

// A tile reaches this many values along the file's fastest axes and along the native layout's fastest
// axes: 64 floats are four cache lines on each side.
constexpr long kTileSide = 64;
// A contiguous copy (the file's fastest axis is the native fastest too) goes in pieces this long.
constexpr long kCopyPiece = 16384;
// A source that is not in memory is read this many values at a time, in pieces of kReadPiece.
constexpr long kSlabValues = 32L << 20;
constexpr long kReadPiece = 1L << 20;

// Drops axes of length 1 and joins neighbours that are one run in the native layout too.
std::vector<RunAxis> simplify(const std::vector<RunAxis>& runs) {
  std::vector<RunAxis> out;
  for (const RunAxis& run : runs) {
    if (run.length == 1) continue;
    if (!out.empty() && out.back().stride == run.stride * run.length) {
      out.back().length *= run.length;
      out.back().stride = run.stride;
    } else {
      out.push_back(run);
    }
  }
  return out;
}

long ceilDiv(long a, long b) { return (a + b - 1) / b; }

}  // namespace

bool rearrange(const ArraySource& source, const std::vector<RunAxis>& given, float* dst, std::string* error,
               long slab_values) {
  const long slab_limit = slab_values > 0 ? slab_values : kSlabValues;
  const std::vector<RunAxis> runs = simplify(given);
  const int m = int(runs.size());
  if (m == 0) return source.read(0, 1, dst, error);  // a single value
  std::vector<long> length(static_cast<std::size_t>(m)), to(static_cast<std::size_t>(m)),
      from(static_cast<std::size_t>(m));
  for (int k = m - 1; k >= 0; --k) {
    length[std::size_t(k)] = runs[std::size_t(k)].length;
    to[std::size_t(k)] = runs[std::size_t(k)].stride;
    from[std::size_t(k)] = k == m - 1 ? 1 : from[std::size_t(k) + 1] * length[std::size_t(k) + 1];
  }

  // The tile: the file's fastest axes up to kTileSide values, and the native layout's fastest axes up to
  // kTileSide values; an axis at the edge of either is cut into blocks.
  std::vector<long> block(std::size_t(m), 1);
  const auto reach = [&](const std::vector<int>& axes) {
    long covered = 1;
    for (int k : axes) {
      if (covered >= kTileSide) break;
      const long wanted = std::min(length[std::size_t(k)], ceilDiv(kTileSide, covered));
      block[std::size_t(k)] = std::max(block[std::size_t(k)], wanted);
      covered *= wanted;
    }
  };
  if (to[std::size_t(m - 1)] == 1) {
    block[std::size_t(m - 1)] = std::min(length[std::size_t(m - 1)], kCopyPiece);
  } else {
    std::vector<int> fastest_read(static_cast<std::size_t>(m)), fastest_written(static_cast<std::size_t>(m));
    std::iota(fastest_read.rbegin(), fastest_read.rend(), 0);
    std::iota(fastest_written.begin(), fastest_written.end(), 0);
    std::stable_sort(fastest_written.begin(), fastest_written.end(),
                     [&](int a, int b) { return to[std::size_t(a)] < to[std::size_t(b)]; });
    reach(fastest_read);
    reach(fastest_written);
  }

  // The slab: a range of axis `q` with every slower axis at one index, contiguous in the file. A mapped
  // source is one slab; another is read a slab at a time, so the slower axes give up their blocks.
  const float* whole = source.mapped();
  int q = 0;
  long slab = length[0];
  if (!whole) {
    for (;;) {
      if (from[std::size_t(q)] * block[std::size_t(q)] <= slab_limit) break;
      block[std::size_t(q)] = 1;
      if (from[std::size_t(q)] <= slab_limit || q == m - 1) break;
      ++q;
    }
    const long unit = from[std::size_t(q)] * block[std::size_t(q)];
    slab = std::min(length[std::size_t(q)], block[std::size_t(q)] * std::max(1L, slab_limit / unit));
  }
  std::unique_ptr<float[]> buffer;
  if (!whole) buffer.reset(new float[std::size_t(slab * from[std::size_t(q)])]);

  long prefixes = 1;  // index combinations of the axes slower than q
  for (int k = 0; k < q; ++k) prefixes *= length[std::size_t(k)];
  const long slabs_per_prefix = ceilDiv(length[std::size_t(q)], slab);
  std::vector<long> blocks(static_cast<std::size_t>(m));  // blocks of each axis in one slab
  for (int k = 0; k < m; ++k)
    blocks[std::size_t(k)] =
        k < q ? 1 : ceilDiv(k == q ? slab : length[std::size_t(k)], block[std::size_t(k)]);
  long tiles = 1;
  for (long b : blocks) tiles *= b;

  for (long s = 0; s < prefixes * slabs_per_prefix; ++s) {
    // Where the slab starts, in the file and in the native layout.
    long rest = s / slabs_per_prefix, src_start = 0, dst_start = 0;
    for (int k = q - 1; k >= 0; --k) {
      const long index = rest % length[std::size_t(k)];
      rest /= length[std::size_t(k)];
      src_start += index * from[std::size_t(k)];
      dst_start += index * to[std::size_t(k)];
    }
    const long q_first = (s % slabs_per_prefix) * slab;
    const long q_count = std::min(slab, length[std::size_t(q)] - q_first);
    src_start += q_first * from[std::size_t(q)];
    dst_start += q_first * to[std::size_t(q)];
    const float* src = whole ? whole + src_start : buffer.get();
    if (!whole) {
      const long count = q_count * from[std::size_t(q)];
      bool failed = false;
      std::string failure;
#pragma omp parallel for schedule(dynamic, 1) if (count > kReadPiece)
      for (long piece = 0; piece < ceilDiv(count, kReadPiece); ++piece) {
        const long first = piece * kReadPiece, n = std::min(kReadPiece, count - first);
        std::string why;
        bool stop;
#pragma omp atomic read
        stop = failed;
        if (stop) continue;
        if (!source.read(src_start + first, n, buffer.get() + first, &why)) {
#pragma omp critical(rearrange_failure)
          if (!failed) {
            failed = true;
            failure = why;
          }
        }
      }
      if (failed) {
        *error = failure;
        return false;
      }
    }

#pragma omp parallel for schedule(dynamic, 16) if (tiles > 64)
    for (long t = 0; t < tiles; ++t) {
      long first[16], count[16];  // per axis: the tile's first index and length (within the slab for q)
      std::vector<long> first_v, count_v;
      long* f = first;
      long* c = count;
      if (m > 16) {
        first_v.resize(static_cast<std::size_t>(m));
        count_v.resize(static_cast<std::size_t>(m));
        f = first_v.data();
        c = count_v.data();
      }
      long rem = t, s_off = 0, d_off = 0;
      for (int k = m - 1; k >= 0; --k) {
        const long b = rem % blocks[std::size_t(k)];
        rem /= blocks[std::size_t(k)];
        const long span = k < q ? 1 : (k == q ? q_count : length[std::size_t(k)]);
        f[k] = k < q ? 0 : b * block[std::size_t(k)];
        c[k] = k < q ? 1 : std::min(block[std::size_t(k)], span - f[k]);
        s_off += f[k] * from[std::size_t(k)];
        d_off += f[k] * to[std::size_t(k)];
      }
      if (c[q] <= 0) continue;  // a block past the end of the last slab
      float* const out = dst + dst_start;
      const long inner = c[m - 1], inner_to = to[std::size_t(m - 1)];
      long index[16] = {0};
      std::vector<long> index_v;
      long* idx = index;
      if (m > 16) {
        index_v.assign(std::size_t(m), 0);
        idx = index_v.data();
      }
      for (;;) {
        const float* sp = src + s_off;
        float* dp = out + d_off;
        if (inner_to == 1)
          std::memcpy(dp, sp, std::size_t(inner) * sizeof(float));
        else
          for (long j = 0; j < inner; ++j) dp[j * inner_to] = sp[j];
        int k = m - 2;
        for (; k >= 0; --k) {
          if (++idx[k] < c[k]) {
            s_off += from[std::size_t(k)];
            d_off += to[std::size_t(k)];
            break;
          }
          s_off -= (c[k] - 1) * from[std::size_t(k)];
          d_off -= (c[k] - 1) * to[std::size_t(k)];
          idx[k] = 0;
        }
        if (k < 0) break;
      }
    }
  }
  return true;
}

void summariseValues(const float* values, long count, float* maxValue, NonFiniteValues* nonFinite) {
  float best = *maxValue;
  long bad = 0, first_bad = std::numeric_limits<long>::max();
#pragma omp parallel for schedule(static) reduction(max : best) reduction(+ : bad) reduction(min : first_bad)
  for (long n = 0; n < count; ++n) {
    const float v = values[n];
    if (raisesMax(best, v)) best = v;
    if (!(v - v == 0.0f)) {  // NaN or an infinity
      ++bad;
      first_bad = std::min(first_bad, n);
    }
  }
  *maxValue = best;
  if (nonFinite) {
    nonFinite->count = bad;
    nonFinite->first = bad ? first_bad : -1;
  }
}

}  // namespace formats
