#include "formats/rearrange.h"

#include <omp.h>
#if LTVIEW_VECTOR && defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

#include "formats/lanes.h"
#include "formats/teams.h"

namespace formats {

namespace {

// A tile reaches this many values along the file's fastest axes and along the native layout's fastest
// axes: whole cache lines on both sides, long runs on the side that is written, few pages of the mapped
// file a tile (the fastest of the sizes tried on the camera-first benchmark).
constexpr long kReadSide = 64, kWriteSide = 1024;
// A contiguous copy (the file's fastest axis is the native fastest too) goes in pieces this long.
constexpr long kCopyPiece = 16384;
// A source that is not in memory is read this many values at a time, in pieces of kReadPiece.
constexpr long kSlabValues = 32L << 20;
constexpr long kReadPiece = 1L << 20;
// A source that stores its values in blocks is read in whole blocks, at least this many values a piece.
constexpr long kLeastBlockPiece = 1L << 16;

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

// More runs than any layout of named axes makes (nine axes, at most three runs each).
constexpr int kMaxRuns = 32;

// Visits every index of the axes axes[0 .. n) of extents c (axes[n − 1] the fastest), calling
// visit(a, b) with a = a0 + Σ index · stride_a[axis] and b likewise; with n = 0 once.
template <class Visit>
void walk(const int* axes, int n, const long* c, const long* stride_a, const long* stride_b, long a, long b,
          Visit visit) {
  long index[kMaxRuns] = {0};
  for (;;) {
    visit(a, b);
    int k = n - 1;
    for (; k >= 0; --k) {
      const int axis = axes[k];
      if (++index[k] < c[axis]) {
        a += stride_a[axis];
        b += stride_b[axis];
        break;
      }
      a -= (c[axis] - 1) * stride_a[axis];
      b -= (c[axis] - 1) * stride_b[axis];
      index[k] = 0;
    }
    if (k < 0) return;
  }
}

// The roles of an axis in a tile: among the file's fastest (read in runs) or the native layout's fastest
// (written in runs).
constexpr int kReadAxis = 1, kWriteAxis = 2;

// Lists the index combinations of `axes` (slowest first) over extents c, the last axis the fastest: pairs
// of (file offset, native offset) from (file, native) on, into table[0 .. 2 · count). Returns the count.
long listOffsets(const std::vector<int>& axes, const long* c, const long* from, const long* to, long file,
                 long native, long* table) {
  long count = 0;
  walk(axes.data(), int(axes.size()), c, from, to, file, native, [&](long f, long n) {
    table[2 * count] = f;
    table[2 * count + 1] = n;
    ++count;
  });
  return count;
}

using lanes::load4;
using lanes::store4;
using lanes::transpose4;
using lanes::Vec4;

// Stores that go past the cache, on x86-64 with the vector paths.
#if LTVIEW_VECTOR && defined(__SSE2__)
#define LTVIEW_STREAM_STORES 1
#else
#define LTVIEW_STREAM_STORES 0
#endif

// Moves value (r, w) of a tile from src[read file offset r + write file offset w] to out[read native
// offset r + write native offset w], `reads` and `writes` (file, native) pairs listed by listOffsets.
// Four reads that follow on in the file and four writes that follow on in the native layout go as one
// 4 × 4 transpose in registers; the others (the ends of runs) one value at a time.
void transposeTile(const float* src, float* out, const long* reads, long read_count, const long* writes,
                   long write_count) {
  long w = 0;
#if LTVIEW_STREAM_STORES
  // Sixteen writes that follow on: each of four native rows gets a whole cache line at once, stored past
  // the cache where it starts a line (the rows are read back only after the rearrangement).
  for (; w + 16 <= write_count && writes[2 * w + 31] == writes[2 * w + 1] + 15; w += 16) {
    const long* wp = writes + 2 * w;
    for (long r = 0; r < read_count; r += 4) {
      const long* rp = reads + 2 * r;
      if (r + 4 > read_count || rp[6] != rp[0] + 3) {
        for (long j = w; j < w + 16; ++j)
          for (long k = r; k < std::min(r + 4, read_count); ++k)
            out[reads[2 * k + 1] + writes[2 * j + 1]] = src[reads[2 * k] + writes[2 * j]];
        continue;
      }
      Vec4 line[4][4];  // line[k][v]: floats 4v .. 4v + 3 of the row of read k
      for (int v = 0; v < 4; ++v) {
        const long* wv = wp + 8 * v;
        Vec4 a = load4(src + rp[0] + wv[0]), b = load4(src + rp[0] + wv[2]), c = load4(src + rp[0] + wv[4]),
             d = load4(src + rp[0] + wv[6]);
        transpose4(a, b, c, d);
        line[0][v] = a, line[1][v] = b, line[2][v] = c, line[3][v] = d;
      }
      for (int k = 0; k < 4; ++k) {
        float* const to = out + rp[2 * k + 1] + wp[1];
        if (reinterpret_cast<std::uintptr_t>(to) % 64 == 0)
          for (int v = 0; v < 4; ++v) _mm_stream_ps(to + 4 * v, line[k][v]);
        else
          for (int v = 0; v < 4; ++v) store4(to + 4 * v, line[k][v]);
      }
    }
  }
#endif
  for (; w < write_count; w += 4) {
    const long* wp = writes + 2 * w;
    const bool four_writes = w + 4 <= write_count && wp[7] == wp[1] + 3;
    for (long r = 0; r < read_count; r += 4) {
      const long* rp = reads + 2 * r;
      if (four_writes && r + 4 <= read_count && rp[6] == rp[0] + 3) {
        Vec4 a = load4(src + rp[0] + wp[0]), b = load4(src + rp[0] + wp[2]), c = load4(src + rp[0] + wp[4]),
             d = load4(src + rp[0] + wp[6]);
        transpose4(a, b, c, d);
        store4(out + rp[1] + wp[1], a);
        store4(out + rp[3] + wp[1], b);
        store4(out + rp[5] + wp[1], c);
        store4(out + rp[7] + wp[1], d);
        continue;
      }
      for (long j = w; j < std::min(w + 4, write_count); ++j)
        for (long k = r; k < std::min(r + 4, read_count); ++k)
          out[reads[2 * k + 1] + writes[2 * j + 1]] = src[reads[2 * k] + writes[2 * j]];
    }
  }
}

// summariseValues of one piece of the values: `max` the first of the largest finite values above
// `start` (or `start`), `first_bad` the index of the first value that is not finite (-1 for none).
struct PieceSummary {
  float max = 0;
  long bad = 0, first_bad = -1;
};

// Values go in this many lanes, each a running maximum of its own, so the loop runs in vector registers.
constexpr int kLanes = 16;
// summariseValues goes in pieces of this many values.
constexpr long kSummaryPiece = 1L << 16;

PieceSummary summarisePiece(const float* values, long count, float start) {
  float lane[kLanes];
  int bad[kLanes] = {0};
  std::fill(lane, lane + kLanes, start);
  long n = 0;
  for (; n + kLanes <= count; n += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      const float v = values[n + j];
      lane[j] = raisesMax(lane[j], v) ? v : lane[j];
      bad[j] += !(v - v == 0.0f);  // NaN or an infinity
    }
  for (; n < count; ++n) {
    const float v = values[n];
    lane[0] = raisesMax(lane[0], v) ? v : lane[0];
    bad[0] += !(v - v == 0.0f);
  }
  PieceSummary piece;
  piece.max = start;
  for (int j = 0; j < kLanes; ++j) {
    if (raisesMax(piece.max, lane[j])) piece.max = lane[j];
    piece.bad += bad[j];
  }
  // Equal values are equal bits but for the two zeros: the loop in order keeps the first zero it meets.
  if (piece.max == 0.0f && start < 0.0f)
    for (n = 0; n < count; ++n)
      if (values[n] == 0.0f) {
        piece.max = values[n];
        break;
      }
  if (piece.bad)
    for (n = 0; n < count; ++n)
      if (!(values[n] - values[n] == 0.0f)) {
        piece.first_bad = n;
        break;
      }
  return piece;
}

// The pieces' summaries in the values' order, piece p starting at value p · piece_values.
void combinePieces(const std::vector<PieceSummary>& pieces, long piece_values, float* maxValue,
                   NonFiniteValues* nonFinite) {
  float best = *maxValue;
  NonFiniteValues bad;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (raisesMax(best, pieces[p].max)) best = pieces[p].max;
    if (pieces[p].bad && bad.first < 0) bad.first = long(p) * piece_values + pieces[p].first_bad;
    bad.count += pieces[p].bad;
  }
  *maxValue = best;
  if (nonFinite) *nonFinite = bad;
}

// Reads values [first, first + count) of `source` into out[0 .. count) in pieces on all cores. The
// pieces start at multiples of the source's stored blocks, so each block is decoded once and straight
// into `out`. On failure the lowest failing piece is the one named, whichever thread met it first. With
// `maxValue` given (and `first` 0), summarises the values too, each piece as soon as it is read.
bool readInPieces(const ArraySource& source, long first, long count, float* out, std::string* error,
                  float* maxValue = nullptr, NonFiniteValues* nonFinite = nullptr,
                  Progress* progress = nullptr) {
  const long block = source.blockValues();
  const long piece = block > 0 ? block * std::max(1L, kLeastBlockPiece / block) : kReadPiece;
  const long first_piece = first / piece, last_piece = (first + count - 1) / piece;
  // Too few pieces to keep every core busy (blocks as large as the array): summarised after, in parallel.
  const bool after = maxValue && last_piece - first_piece + 1 < 2L * omp_get_max_threads();
  float* const summarise_each = after ? nullptr : maxValue;
  std::vector<PieceSummary> summaries(summarise_each ? std::size_t(last_piece - first_piece + 1) : 0);
  long failed = std::numeric_limits<long>::max();
  std::string failure;
  bool failed_for_memory = false;
#pragma omp parallel for schedule(dynamic, 1) if (last_piece > first_piece) \
    num_threads(teamFor(last_piece - first_piece + 1, 1))
  for (long p = first_piece; p <= last_piece; ++p) {
    long stop;
#pragma omp atomic read
    stop = failed;
    if (stop < p) continue;
    const long from = std::max(first, p * piece), to = std::min(first + count, (p + 1) * piece);
    std::string why;
    bool read = false, out_of_memory = false;
    try {  // an exception may not leave the parallel loop: it would abort
      read = source.read(from, to - from, out + (from - first), &why);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;  // named after the loop, where building the line cannot abort
    }
    if (!read) {
#pragma omp critical(rearrange_failure)
      if (p < failed) {
        failure.swap(why);
        failed_for_memory = out_of_memory;
#pragma omp atomic write
        failed = p;
      }
      continue;
    }
    if (summarise_each)
      summaries[std::size_t(p - first_piece)] = summarisePiece(out + (from - first), to - from, *maxValue);
    if (progress) progress->add(to - from);
  }
  if (failed != std::numeric_limits<long>::max()) {
    *error = failed_for_memory ? source.name() + ": out of memory while its values were read" : failure;
    return false;
  }
  if (summarise_each) combinePieces(summaries, piece, maxValue, nonFinite);
  if (after) summariseValues(out, count, maxValue, nonFinite);
  return true;
}

}  // namespace

bool rearrange(const ArraySource& source, const std::vector<RunAxis>& runs, float* dst, float* maxValue,
               NonFiniteValues* nonFinite, std::string* error, Progress* progress) {
  const std::vector<RunAxis> simple = simplify(runs);
  if (!source.mapped() && simple.size() == 1 && simple[0].stride == 1)
    return readInPieces(source, 0, simple[0].length, dst, error, maxValue, nonFinite, progress);
  if (!rearrange(source, runs, dst, error, 0, progress)) return false;
  summariseValues(dst, source.values(), maxValue, nonFinite);
  return true;
}

bool rearrange(const ArraySource& source, const std::vector<RunAxis>& given, float* dst, std::string* error,
               long slab_values, Progress* progress) {
  const long slab_limit = slab_values > 0 ? slab_values : kSlabValues;
  const std::vector<RunAxis> runs = simplify(given);
  const int m = int(runs.size());
  if (m == 0) {  // a single value
    if (!source.read(0, 1, dst, error)) return false;
    if (progress) progress->add(1);
    return true;
  }
  if (m > kMaxRuns) {
    *error = source.name() + ": too many axes";
    return false;
  }
  std::vector<long> length(static_cast<std::size_t>(m)), to(static_cast<std::size_t>(m)),
      from(static_cast<std::size_t>(m));
  for (int k = m - 1; k >= 0; --k) {
    length[std::size_t(k)] = runs[std::size_t(k)].length;
    to[std::size_t(k)] = runs[std::size_t(k)].stride;
    from[std::size_t(k)] = k == m - 1 ? 1 : from[std::size_t(k) + 1] * length[std::size_t(k) + 1];
  }

  // The tile: the file's fastest axes up to kReadSide values, and the native layout's fastest axes up to
  // kWriteSide values; an axis at the edge of either is cut into blocks.
  std::vector<long> block(std::size_t(m), 1);
  // Which side blocked each axis: kReadAxis, kWriteAxis or both.
  std::vector<int> role(std::size_t(m), 0);
  const auto reach = [&](const std::vector<int>& axes, long side, int side_role) {
    long covered = 1;
    for (int k : axes) {
      if (covered >= side) break;
      const long wanted = std::min(length[std::size_t(k)], ceilDiv(side, covered));
      block[std::size_t(k)] = std::max(block[std::size_t(k)], wanted);
      role[std::size_t(k)] |= side_role;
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
    reach(fastest_read, kReadSide, kReadAxis);
    reach(fastest_written, kWriteSide, kWriteAxis);
  }

  // The file's values already in the native order: read straight into place, no slab between.
  const float* whole = source.mapped();
  if (!whole && m == 1 && to[0] == 1)
    return readInPieces(source, 0, length[0], dst, error, nullptr, nullptr, progress);

  // The slab: a range of axis `q` with every slower axis at one index, contiguous in the file. A mapped
  // source is one slab; another is read a slab at a time, so the slower axes give up their blocks.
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
  long tiles = 1, tile_values = 1;
  for (long b : blocks) tiles *= b;
  for (long b : block) tile_values *= b;
  const long inner_to = to[std::size_t(m - 1)];
  // Each thread's tile buffer, allocated here: memory running out inside the parallel loop would abort.
  const std::size_t tile_floats = inner_to == 1 ? 0 : std::size_t(tile_values);
  std::vector<int> read_order(static_cast<std::size_t>(m)), write_order(static_cast<std::size_t>(m));
  std::iota(read_order.begin(), read_order.end(), 0);
  std::iota(write_order.begin(), write_order.end(), 0);
  std::stable_sort(write_order.begin(), write_order.end(),
                   [&](int a, int b) { return to[std::size_t(a)] > to[std::size_t(b)]; });
  // A tile whose file-fastest axes and native-fastest axes are apart (the camera-first layouts) is a
  // transpose: each value is read at a read offset plus a write offset in the file and goes to the same
  // pair's offsets in the native layout, moved four by four in registers, with no buffer between.
  bool apart = inner_to != 1;
  long read_values = 1, write_values = 1;
  for (int k = 0; k < m; ++k) {
    const std::size_t kk = std::size_t(k);
    if (role[kk] == (kReadAxis | kWriteAxis) || (role[kk] == 0 && block[kk] > 1)) apart = false;
    if (role[kk] == kReadAxis) read_values *= block[kk];
    if (role[kk] == kWriteAxis) write_values *= block[kk];
  }
  const std::size_t offsets = apart ? std::size_t(2 * (read_values + write_values)) : 0;
  std::vector<long> offset_tables(offsets * std::size_t(omp_get_max_threads()));
  // Only a tile that is not a transpose goes through a buffer.
  std::vector<float> tile_buffers(apart ? 0 : tile_floats * std::size_t(omp_get_max_threads()));
  std::vector<int> read_axes, write_axes;  // slowest first: the order their values are listed in
  for (int k = 0; k < m; ++k)
    if (role[std::size_t(k)] == kReadAxis) read_axes.push_back(k);
  for (auto k = write_order.begin(); k != write_order.end(); ++k)
    if (role[std::size_t(*k)] == kWriteAxis) write_axes.push_back(*k);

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
    // A slab read from a source that decodes (a scan's images, a compressed chunk) counts on the loading
    // line as it is read, the slow part; a mapped one as its values are moved.
    if (!whole &&
        !readInPieces(source, src_start, q_count * from[std::size_t(q)], buffer.get(), error, nullptr, nullptr,
                      progress))
      return false;

      // Per tile: a contiguous native run is copied straight; any other tile goes through a buffer of its
      // own, filled in file order (whole runs of the file read at once) and emptied in native order (whole
      // runs written at once), so each page on either side is touched once per run of values, not once per
      // value: about 2.8 times faster on the camera-first benchmark than writing each value where it goes
      // as it is read.
      // One thread below twice 128 Ki values (each about 60 us of moving them).
#pragma omp parallel if (tiles > 64) num_threads(teamFor(tiles* tile_values, 1L << 17))
    {
      long f[kMaxRuns], c[kMaxRuns], local[kMaxRuns];
      float* const tile =
          apart ? nullptr : tile_buffers.data() + tile_floats * std::size_t(omp_get_thread_num());
#pragma omp for schedule(dynamic, 16)
      for (long t = 0; t < tiles; ++t) {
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
        if (progress && whole) {
          long moved = 1;
          for (int k = 0; k < m; ++k) moved *= c[k];
          progress->add(moved);
        }
        float* const out = dst + dst_start;
        if (apart) {
          long* const table = offset_tables.data() + offsets * std::size_t(omp_get_thread_num());
          const long reads = listOffsets(read_axes, c, from.data(), to.data(), s_off, d_off, table);
          long* const writes_at = table + 2 * read_values;
          const long writes = listOffsets(write_axes, c, from.data(), to.data(), 0, 0, writes_at);
          transposeTile(src, out, table, reads, writes_at, writes);
          continue;
        }
        const long inner = c[m - 1];
        if (inner_to == 1) {
          walk(read_order.data(), m - 1, c, from.data(), to.data(), s_off, d_off, [&](long s_at, long d_at) {
            std::memcpy(out + d_at, src + s_at, std::size_t(inner) * sizeof(float));
          });
          continue;
        }
        local[m - 1] = 1;
        for (int k = m - 2; k >= 0; --k) local[k] = local[k + 1] * c[k + 1];
        walk(read_order.data(), m - 1, c, from.data(), local, s_off, 0, [&](long s_at, long l_at) {
          std::memcpy(tile + l_at, src + s_at, std::size_t(inner) * sizeof(float));
        });
        // The fastest native axes of the tile as one run where they follow on from each other on both
        // sides (a channel and the camera rows above it, say).
        int slower = m - 1;
        const int last = write_order[std::size_t(slower)];
        long run = c[last];
        const long run_to = to[std::size_t(last)], run_local = local[last];
        while (slower > 0) {
          const int next = write_order[std::size_t(slower - 1)];
          if (to[std::size_t(next)] != run_to * run || local[next] != run_local * run) break;
          run *= c[next];
          --slower;
        }
        walk(write_order.data(), slower, c, local, to.data(), 0, d_off, [&](long l_at, long d_at) {
          for (long j = 0; j < run; ++j) out[d_at + j * run_to] = tile[l_at + j * run_local];
        });
      }
#if LTVIEW_STREAM_STORES
      _mm_sfence();  // this thread's stores past the cache seen by all before the team ends
#endif
    }
  }
  return true;
}

void summariseValues(const float* values, long count, float* maxValue, NonFiniteValues* nonFinite,
                     Progress* progress) {
  std::vector<PieceSummary> pieces(std::size_t(std::max(0L, ceilDiv(count, kSummaryPiece))));
#pragma omp parallel for schedule(static) if (pieces.size() > 1) num_threads(teamFor(long(pieces.size()), 1))
  for (long p = 0; p < long(pieces.size()); ++p) {
    const long length = std::min(kSummaryPiece, count - p * kSummaryPiece);
    pieces[std::size_t(p)] = summarisePiece(values + p * kSummaryPiece, length, *maxValue);
    if (progress) progress->add(length);
  }
  combinePieces(pieces, kSummaryPiece, maxValue, nonFinite);
}

}  // namespace formats
