#include "transport/level_pyramid.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "formats/lanes.h"
#include "formats/teams.h"

int axisLevelCount(long n) {
  int d = 0;
  while (pooledCount(n, d) > 1) ++d;
  return d;
}

int coarseAxisLevel(long n, long most) {
  int d = 0;
  while (pooledCount(n, d) > most) ++d;
  return d;
}

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

// Values go in this many lanes, each a running maximum and count of its own, so the loops run in vector
// registers (12 floats: three SSE registers an array, so the four arrays stay in registers): a multiple of
// 3, so that lane j of a run starting at an entry holds channel j % 3.
constexpr int kLanes = 24;
// A task's texel row goes through its blocks of matrix rows with one float per value of a row segment of
// at most this many floats (128 KiB, in the second-level cache): each row's value raises its column's
// maximum as it is summarised, and the texels take their blocks' maxima from it once, after the last row.
constexpr long kSegment = kLanes * 1366;
// Without a pyramid the values go in pieces of this many floats (whole lanes, so each starts at an entry).
constexpr long kPiece = kLanes * 2731;

// The summary of one part of the values, combined in any order: only the maximum's zero sign depends on
// the order, and summariseAndPool settles that after.
struct Part {
  float max = 0.0f, magnitude = 0.0f;
  long bad = 0, first_bad = -1;
  long negatives[3] = {0, 0, 0};
};

// Raises `part` by the floats p[0 .. count) of each of `rows` rows, row r's at p + r·stride, the first at
// float index `base` + r·stride (an entry's first float), and with kColumns each column[k] to a row's p[k]
// where that is larger (NaN never taken).
template <bool kColumns>
inline __attribute__((always_inline)) void passRunBody(const float* p, long count, long base, int channels,
                                                       float* column, Part* part, int rows = 1,
                                                       long stride = 0) {
  float lane_max[kLanes], lane_mag[kLanes];
  int lane_finite[kLanes] = {0}, lane_neg[kLanes] = {0};
  std::fill(lane_max, lane_max + kLanes, part->max);
  std::fill(lane_mag, lane_mag + kLanes, part->magnitude);
  const float* q = p;
  // One test of the magnitude tells the finite values (NaN fails it too); a value that is not finite
  // then counts as −inf for the maximum (raisesMax takes no such value) and 0 for the magnitude.
  const auto one = [&](long n, int j) {
    const float v = q[n], a = std::fabs(v);
    const bool finite = a <= kLargest;
    const float w = finite ? v : -kInf, b = finite ? a : 0.0f;
    lane_max[j] = w > lane_max[j] ? w : lane_max[j];
    lane_mag[j] = b > lane_mag[j] ? b : lane_mag[j];
    lane_finite[j] += finite;
    lane_neg[j] += int(finite) & int(v < 0.0f);
    if (kColumns) column[n] = v > column[n] ? v : column[n];
  };
  for (int r = 0; r < rows; ++r) {
    q = p + r * stride;
    long n = 0;
    for (; n + kLanes <= count; n += kLanes)
      for (int j = 0; j < kLanes; ++j) one(n + j, j);
    for (int j = 0; n + j < count; ++j) one(n + j, j);
  }
  long bad = count * rows;
  for (int j = 0; j < kLanes; ++j) {
    if (raisesMax(part->max, lane_max[j])) part->max = lane_max[j];
    if (lane_mag[j] > part->magnitude) part->magnitude = lane_mag[j];
    bad -= lane_finite[j];
    part->negatives[j % channels] += lane_neg[j];
  }
  if (bad && part->first_bad < 0)
    for (int r = 0; r < rows && part->first_bad < 0; ++r)
      for (long k = 0; k < count; ++k)
        if (!(p[r * stride + k] - p[r * stride + k] == 0.0f)) {
          part->first_bad = base + r * stride + k;
          break;
        }
  part->bad += bad;
}

// The pass's kernel in the processor's widest vectors (chosen when the program loads): it compares and
// selects floats only, so every path gives the same bits.
LTVIEW_WIDEST_VECTORS void passRunColumns(const float* p, long count, long base, int channels, float* column,
                                          Part* part) {
  passRunBody<true>(p, count, base, channels, column, part);
}
LTVIEW_WIDEST_VECTORS void passRunAlone(const float* p, long count, long base, int channels, Part* part) {
  passRunBody<false>(p, count, base, channels, nullptr, part);
}
// Rows of a lit chunk in one call: its share of a row is short, and the lanes carry over.
LTVIEW_WIDEST_VECTORS void passRowsColumns(const float* p, long count, long base, int rows, long stride,
                                           int channels, float* column, Part* part) {
  passRunBody<true>(p, count, base, channels, column, part, rows, stride);
}

// Raises the lanes (kLanes floats) by p[0 .. count), which starts at a multiple of kLanes floats from its
// block's first entry: lane j keeps the largest of its channel's values, NaN never taken.
void raiseLanes(const float* p, long count, float* lanes) {
  long n = 0;
  for (; n + kLanes <= count; n += kLanes)
    for (int j = 0; j < kLanes; ++j) lanes[j] = p[n + j] > lanes[j] ? p[n + j] : lanes[j];
  for (int j = 0; n + j < count; ++j) lanes[j] = p[n + j] > lanes[j] ? p[n + j] : lanes[j];
}

// Raises the texel `texel` (channels floats) by the lanes.
void foldLanes(const float* lanes, int channels, float* texel) {
  for (int j = 0; j < kLanes; ++j) {
    float& t = texel[j % channels];
    t = lanes[j] > t ? lanes[j] : t;
  }
}

// Texels from the columns' maxima of a segment: texel b (from `acc`, channels floats each) raised by the
// columns [b·2^d_o, (b + 1)·2^d_o) of `column` (entries of channels floats), the last cut short.
void texelsFromColumns(const float* column, long entries, int channels, int d_o, float* acc) {
  const long width = 1L << d_o;
  if (d_o == 0) {
    for (long k = 0; k < entries * channels; ++k) acc[k] = column[k] > acc[k] ? column[k] : acc[k];
    return;
  }
  for (long e0 = 0, b = 0; e0 < entries; e0 += width, ++b) {
    const long count = std::min(width, entries - e0) * channels;
    const float* q = column + e0 * channels;
    float* texel = acc + b * channels;
    if (count < 2 * kLanes) {
      for (long e = 0; e < count; e += channels)
        for (int c = 0; c < channels; ++c) texel[c] = q[e + c] > texel[c] ? q[e + c] : texel[c];
      continue;
    }
    float lanes[kLanes];
    std::fill(lanes, lanes + kLanes, -kInf);
    raiseLanes(q, count, lanes);
    foldLanes(lanes, channels, texel);
  }
}

void combine(const Part& p, MatrixSummary* s) {
  if (raisesMax(s->max_value, p.max)) s->max_value = p.max;
  if (p.magnitude > s->largest_magnitude) s->largest_magnitude = p.magnitude;
  if (p.first_bad >= 0 && (s->non_finite.first < 0 || p.first_bad < s->non_finite.first))
    s->non_finite.first = p.first_bad;
  s->non_finite.count += p.bad;
  for (int c = 0; c < 3; ++c) s->channel_negatives[c] += p.negatives[c];
}

// Rows of a block lit at once: their products are added to the sums in registers, one row after the other,
// so the sums are loaded and stored once for all of them.
constexpr int kLightRows = 8;

// Adds `rows` (at most kLightRows) consecutive rows' share of a relight, the first at p, each `stride`
// floats after the one before: row r adds p[r·stride + k] · factors[3r + k % 3] to sums[k] for the count
// floats of a colour row from an entry's first float on, or p[r·stride + e] · factors[3r + c] to
// sums[3e + c] for the count values of a grey one. A product, then a sum, row after row: each product is
// rounded before it is added, in the order relightSum adds them; the vectors only multiply and add, so
// every path gives the same bits.
LTVIEW_WIDEST_VECTORS void lightRows(const float* __restrict p, long stride, int rows, long count,
                                     int channels, const float* factors, float* __restrict sums) {
  float lanes[kLightRows][kLanes];
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < kLanes; ++j) lanes[r][j] = factors[3 * r + j % 3];
  // Sum float s of a grey row's entries is entry s / 3's product.
  const int shift = channels == 1 ? 3 : 1;
  const long sum_count = channels == 1 ? 3 * count : count;
  long n = 0;
  for (; n + kLanes <= sum_count; n += kLanes) {
    float acc[kLanes];
    for (int j = 0; j < kLanes; ++j) acc[j] = sums[n + j];
    if (channels == 1) {
      for (int r = 0; r < rows; ++r) {
        const float* q = p + r * stride + n / 3;
        for (int j = 0; j < kLanes; ++j) acc[j] = acc[j] + q[j / 3] * lanes[r][j];
      }
    } else {
      for (int r = 0; r < rows; ++r) {
        const float* q = p + r * stride + n;
        for (int j = 0; j < kLanes; ++j) acc[j] = acc[j] + q[j] * lanes[r][j];
      }
    }
    for (int j = 0; j < kLanes; ++j) sums[n + j] = acc[j];
  }
  for (int j = 0; n + j < sum_count; ++j) {
    float acc = sums[n + j];
    for (int r = 0; r < rows; ++r) acc = acc + p[r * stride + (n + j) / shift] * lanes[r][j];
    sums[n + j] = acc;
  }
}

// One pass over the texel rows and column chunks of the finest level. Without a light a task is one block
// (a texel row, a column chunk), in any order; with one a task is a column chunk walking its texel rows in
// order, so each output float takes its products in increasing input order.
void passWithPyramid(const MatrixShape& m, float start_max, std::vector<Part>* parts, LevelPyramid* pyr,
                     Progress* progress, const PassLight* light) {
  const int ch = m.channels, di0 = pyr->di0, do0 = pyr->do0;
  const long rows = pyr->rows(di0), cols = pyr->cols(do0);
  std::vector<float>& level = pyr->at(di0, do0);
  level.assign(std::size_t(rows * cols * ch), -kInf);
  const long width = 1L << do0, block_floats = width * ch;
  // Chunks of whole texels, a segment of columns at most (but one texel's block wider than that), and
  // enough tasks for every thread: with a light, about one chunk a thread, each a row's longest run.
  const long threads = omp_get_max_threads();
  const long by_segment = std::max(1L, kSegment / block_floats);
  const long by_threads = light ? std::max(1L, (cols + threads - 1) / threads)
                                : std::max(1L, (cols * rows + 4 * threads - 1) / (4 * threads));
  const long chunk_cols = std::min(cols, std::min(by_segment, by_threads));
  const long per_row = (cols + chunk_cols - 1) / chunk_cols, tasks = light ? per_row : rows * per_row;
  parts->assign(std::size_t(tasks), Part());
  for (Part& p : *parts) p.max = start_max;
  const long floats = m.n_in * m.n_out * ch;
  const int team = teamFor(floats, kPiece);
  // Each thread's columns, allocated here: a thread that allocates reserves a malloc arena of its own (tens
  // of MiB of address space each, which a limited start has no room for), and an allocation that fails
  // must throw here, outside the parallel loop.
  const long segment = block_floats <= kSegment ? chunk_cols * block_floats : 0;
  std::vector<float> columns(std::size_t(segment) * std::size_t(team));
  // The block of texel row a and texel columns [b_lo, b_hi): its summary into part, its texels, its share
  // of the light.
  const auto block = [&](long a, long b_lo, long b_hi, float* column, Part* part) {
    long i0, i1;
    pooledBlock(di0, a << di0, m.n_in, &i0, &i1);
    const long o_lo = b_lo << do0, o_hi = std::min(m.n_out, b_hi << do0);
    float* acc = level.data() + (a * cols + b_lo) * ch;
    if (progress) progress->add((i1 - i0) * (o_hi - o_lo) * ch);
    const long count = (o_hi - o_lo) * ch;
    // A colour row's floats from o_lo on are the sums' from 3·o_lo on; a grey row's entries are a third.
    float* const sums = light ? light->out + 3 * o_lo : nullptr;
    if (block_floats <= kSegment) {
      // Each row raises its columns' maxima as it is summarised; the texels take them after.
      std::fill(column, column + count, -kInf);
      if (!light) {
        for (long i = i0; i < i1; ++i) {
          const long first = (i * m.n_out + o_lo) * ch;
          passRunColumns(m.values + first, count, first, ch, column, part);
        }
      } else {
        // A group of rows summarised, then lit while it is still in the cache.
        for (long i = i0; i < i1; i += kLightRows) {
          const int group = int(std::min(i1 - i, long(kLightRows)));
          const long first = (i * m.n_out + o_lo) * ch;
          passRowsColumns(m.values + first, count, first, group, m.n_out * ch, ch, column, part);
          lightRows(m.values + first, m.n_out * ch, group, count, ch, light->pattern + 3 * i, sums);
        }
      }
      texelsFromColumns(column, o_hi - o_lo, ch, do0, acc);
      return;
    }
    // A block wider than a segment: each row's share in runs of a segment (whole entries), the lanes kept
    // across them.
    for (long i = i0; i < i1; ++i) {
      const float* row = m.values + i * m.n_out * ch;
      float lanes[kLanes];
      std::fill(lanes, lanes + kLanes, -kInf);
      for (long k = 0; k < count; k += kSegment) {
        const long n = std::min(kSegment, count - k), first = o_lo * ch + k;
        passRunAlone(row + first, n, i * m.n_out * ch + first, ch, part);
        raiseLanes(row + first, n, lanes);
        if (light) lightRows(row + first, 0, 1, n, ch, light->pattern + 3 * i, sums + (ch == 3 ? k : 3 * k));
      }
      foldLanes(lanes, ch, acc);
    }
  };
#pragma omp parallel num_threads(team)
  {
    float* const column = columns.data() + std::size_t(segment) * std::size_t(omp_get_thread_num());
#pragma omp for schedule(dynamic, 1)
    for (long t = 0; t < tasks; ++t) {
      Part* const part = &(*parts)[std::size_t(t)];
      if (!light) {
        const long b_lo = (t % per_row) * chunk_cols;
        block(t / per_row, b_lo, std::min(cols, b_lo + chunk_cols), column, part);
        continue;
      }
      const long b_lo = t * chunk_cols, b_hi = std::min(cols, b_lo + chunk_cols);
      const long o_lo = b_lo << do0, o_hi = std::min(m.n_out, b_hi << do0);
      std::fill(light->out + 3 * o_lo, light->out + 3 * o_hi, 0.0f);
      for (long a = 0; a < rows; ++a) block(a, b_lo, b_hi, column, part);
    }
  }
}

// Texel (a, b) of dst the larger of the two texels of src it pools, along the input axis (rows 2a and
// 2a + 1 of src, rows × cols texels) or the output axis (columns 2b and 2b + 1), the last alone where the
// side is odd. Rows [a_lo, a_hi) of dst.
void poolRows(const float* src, long rows, long cols, int ch, bool along_input, float* dst, long a_lo,
              long a_hi) {
  if (along_input) {
    // Two rows' floats side by side: the larger of each pair.
    const long n = cols * ch;
    for (long a = a_lo; a < a_hi; ++a) {
      const float* p = src + 2 * a * n;
      const float* q = src + std::min(rows - 1, 2 * a + 1) * n;
      float* d = dst + a * n;
      for (long k = 0; k < n; ++k) d[k] = q[k] > p[k] ? q[k] : p[k];
    }
    return;
  }
  const long out_cols = (cols + 1) / 2, pairs = cols / 2;
  for (long a = a_lo; a < a_hi; ++a) {
    const float* p = src + a * cols * ch;
    float* d = dst + a * out_cols * ch;
    if (ch == 3) {
      for (long b = 0; b < pairs; ++b)
        for (int c = 0; c < 3; ++c)
          d[3 * b + c] = p[6 * b + 3 + c] > p[6 * b + c] ? p[6 * b + 3 + c] : p[6 * b + c];
    } else {
      for (long b = 0; b < pairs; ++b) d[b] = p[2 * b + 1] > p[2 * b] ? p[2 * b + 1] : p[2 * b];
    }
    if (cols % 2)  // the last alone
      for (int c = 0; c < ch; ++c) d[pairs * ch + c] = p[(cols - 1) * ch + c];
  }
}

std::mutex levels_mutex;
std::shared_ptr<const MatrixLevels> levels_kept;

}  // namespace

void poolPyramid(LevelPyramid* p) {
  const int ch = p->channels;
  for (int di = p->di0; di < p->di0 + p->di_count; ++di)
    for (int d_o = p->do0; d_o < p->do0 + p->do_count; ++d_o)
      if (di != p->di0 || d_o != p->do0) p->at(di, d_o).resize(std::size_t(p->rows(di) * p->cols(d_o) * ch));
  // The column of do0, each level from the one finer along the input axis: half the rows each time.
  for (int di = p->di0 + 1; di < p->di0 + p->di_count; ++di)
    poolRows(p->at(di - 1, p->do0).data(), p->rows(di - 1), p->cols(p->do0), ch, true,
             p->at(di, p->do0).data(), 0, p->rows(di));
  // Then each row of each level of that column down its chain along the output axis: a row of a level
  // needs only the same row of the level before, so the rows go in parallel.
  std::vector<std::pair<int, long>> chains;
  for (int di = p->di0; di < p->di0 + p->di_count; ++di)
    for (long a = 0; a < p->rows(di); ++a) chains.emplace_back(di, a);
  const long texels = p->rows(p->di0) * p->cols(p->do0);
#pragma omp parallel for schedule(dynamic, 16) if (p->do_count > 1) num_threads(teamFor(texels, 1L << 17))
  for (long k = 0; k < long(chains.size()); ++k) {
    const int di = chains[std::size_t(k)].first;
    const long a = chains[std::size_t(k)].second;
    for (int d_o = p->do0 + 1; d_o < p->do0 + p->do_count; ++d_o)
      poolRows(p->at(di, d_o - 1).data(), p->rows(di), p->cols(d_o - 1), ch, false, p->at(di, d_o).data(), a,
               a + 1);
  }
}

LevelPyramid pyramidExtent(long n_in, long n_out, int channels, long most) {
  LevelPyramid p;
  p.n_in = n_in, p.n_out = n_out, p.channels = channels;
  p.di0 = coarseAxisLevel(n_in, most), p.do0 = coarseAxisLevel(n_out, most);
  p.di_count = axisLevelCount(n_in) - p.di0 + 1;
  p.do_count = axisLevelCount(n_out) - p.do0 + 1;
  return p;
}

bool isPooledPyramid(const LevelPyramid& p) {
  const int ch = p.channels;
  const long count = long(p.levels.size());
  std::atomic<bool> pooled{true};
  // Each coarser level against its parent as poolPyramid makes it, pooled a row at a time into a row of
  // scratch: no second pyramid is made (a levels file's check would otherwise fault in as much again).
#pragma omp parallel num_threads(teamFor(p.rows(p.di0) * p.cols(p.do0), 1L << 17))
  {
    std::vector<float> row;
#pragma omp for schedule(dynamic)
    for (long n = 0; n < count; ++n) {
      const int di = p.di0 + int(n / p.do_count), d_o = p.do0 + int(n % p.do_count);
      if ((di == p.di0 && d_o == p.do0) || !pooled) continue;
      const bool along_input = d_o == p.do0;
      const int parent_di = along_input ? di - 1 : di, parent_do = along_input ? d_o : d_o - 1;
      const std::vector<float>& parent = p.at(parent_di, parent_do);
      const std::vector<float>& level = p.at(di, d_o);
      const long parent_rows = p.rows(parent_di), parent_cols = p.cols(parent_do);
      const long row_floats = p.cols(d_o) * ch;
      row.resize(std::size_t(row_floats));
      for (long a = 0; a < p.rows(di) && pooled; ++a) {
        // The parent from the rows row a pools on: its row a is then row 0.
        const long first = along_input ? 2 * a : a;
        poolRows(parent.data() + first * parent_cols * ch, parent_rows - first, parent_cols, ch, along_input,
                 row.data(), 0, 1);
        if (std::memcmp(row.data(), level.data() + a * row_floats, std::size_t(row_floats) * sizeof(float)))
          pooled = false;
      }
    }
  }
  return pooled;
}

void summariseAndPool(const MatrixShape& m, float start_max, long most, MatrixSummary* summary,
                      LevelPyramid* pyramid, Progress* progress, const PassLight* light) {
  const int ch = m.channels;
  const long floats = m.n_in * m.n_out * ch;
  std::vector<Part> parts;
  // The light goes down the pyramid's columns of texels: without a pyramid asked for, one of its own.
  LevelPyramid own;
  if (light && !pyramid) pyramid = &own;
  if (pyramid) {
    LevelPyramid& p = *pyramid;
    p = pyramidExtent(m.n_in, m.n_out, ch, most);
    p.levels.resize(std::size_t(p.di_count * p.do_count));
    passWithPyramid(m, start_max, &parts, &p, progress, light);
    if (pyramid != &own) poolPyramid(&p);
  } else {
    const long pieces = (floats + kPiece - 1) / kPiece;
    parts.assign(std::size_t(pieces), Part());
#pragma omp parallel for schedule(static) if (pieces > 1) num_threads(teamFor(pieces, 1))
    for (long k = 0; k < pieces; ++k) {
      Part& part = parts[std::size_t(k)];
      part.max = start_max;
      passRunAlone(m.values + k * kPiece, std::min(kPiece, floats - k * kPiece), k * kPiece, ch, &part);
      if (progress) progress->add(std::min(kPiece, floats - k * kPiece));
    }
  }
  MatrixSummary s;
  s.max_value = start_max;
  for (const Part& p : parts) combine(p, &s);
  // Of a zero maximum over a negative start, the loop in order keeps the first zero it meets.
  if (s.max_value == 0.0f && start_max < 0.0f)
    for (long n = 0; n < floats; ++n)
      if (m.values[n] == 0.0f) {
        s.max_value = m.values[n];
        break;
      }
  s.negatives = s.channel_negatives[0] + s.channel_negatives[1] + s.channel_negatives[2];
  *summary = s;
}

void setMatrixLevels(std::shared_ptr<const MatrixLevels> levels) {
  std::lock_guard<std::mutex> lock(levels_mutex);
  levels_kept = std::move(levels);
}

std::shared_ptr<const MatrixLevels> matrixLevelsOf(const float* matrix) {
  std::lock_guard<std::mutex> lock(levels_mutex);
  return levels_kept && matrix && levels_kept->matrix == matrix ? levels_kept : nullptr;
}
