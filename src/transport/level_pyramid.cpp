#include "transport/level_pyramid.h"

#include <omp.h>

#include <cmath>
#include <limits>
#include <mutex>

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
// registers: a multiple of 3 and of 16, so that lane j of a run starting at an entry holds channel j % 3.
constexpr int kLanes = 48;
// A row is passed over in runs of about this many floats (48 KiB): each run is summarised and then pooled
// while it is still in the first-level cache.
constexpr long kRun = kLanes * 256;
// Without a pyramid the values go in pieces of this many floats (whole lanes, so each starts at an entry).
constexpr long kPiece = kLanes * 1365;

// The summary of one part of the values, combined in any order: only the maximum's zero sign depends on
// the order, and summariseAndPool settles that after.
struct Part {
  float max = 0.0f, magnitude = 0.0f;
  long bad = 0, first_bad = -1;
  long negatives[3] = {0, 0, 0};
};

// Raises `part` by the floats p[0 .. count), the first at float index `base` (an entry's first float).
void summariseRun(const float* p, long count, long base, int channels, Part* part) {
  float lane_max[kLanes], lane_mag[kLanes];
  int lane_bad[kLanes] = {0}, lane_neg[kLanes] = {0};
  std::fill(lane_max, lane_max + kLanes, part->max);
  std::fill(lane_mag, lane_mag + kLanes, part->magnitude);
  long n = 0;
  for (; n + kLanes <= count; n += kLanes)
    for (int j = 0; j < kLanes; ++j) {
      const float v = p[n + j];
      const bool finite = v - v == 0.0f;
      lane_max[j] = raisesMax(lane_max[j], v) ? v : lane_max[j];
      lane_bad[j] += !finite;
      lane_neg[j] += v < 0.0f && finite;
      const float a = std::fabs(v);
      lane_mag[j] = a <= kLargest && a > lane_mag[j] ? a : lane_mag[j];
    }
  for (int j = 0; n + j < count; ++j) {
    const float v = p[n + j];
    const bool finite = v - v == 0.0f;
    lane_max[j] = raisesMax(lane_max[j], v) ? v : lane_max[j];
    lane_bad[j] += !finite;
    lane_neg[j] += v < 0.0f && finite;
    const float a = std::fabs(v);
    lane_mag[j] = a <= kLargest && a > lane_mag[j] ? a : lane_mag[j];
  }
  long bad = 0;
  for (int j = 0; j < kLanes; ++j) {
    if (raisesMax(part->max, lane_max[j])) part->max = lane_max[j];
    if (lane_mag[j] > part->magnitude) part->magnitude = lane_mag[j];
    bad += lane_bad[j];
    part->negatives[j % channels] += lane_neg[j];
  }
  if (bad && part->first_bad < 0)
    for (long k = 0; k < count; ++k)
      if (!(p[k] - p[k] == 0.0f)) {
        part->first_bad = base + k;
        break;
      }
  part->bad += bad;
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

// Raises texels b_from, ... (from `acc`, channels floats each) by the entries [0, entries) of one matrix
// row's run, whose first entry opens texel b_from's block of 2^d_o entries.
void raiseTexels(const float* p, long entries, int channels, int d_o, float* acc) {
  const long width = 1L << d_o, block_floats = width * channels;
  if (d_o == 0) {
    const long count = entries * channels;
    for (long k = 0; k < count; ++k) acc[k] = p[k] > acc[k] ? p[k] : acc[k];
    return;
  }
  for (long e0 = 0, b = 0; e0 < entries; e0 += width, ++b) {
    const long count = std::min(width, entries - e0) * channels;
    const float* q = p + e0 * channels;
    float* texel = acc + b * channels;
    if (block_floats < 2 * kLanes) {
      for (long k = 0; k < count; ++k) {
        float& t = texel[k % channels];
        t = q[k] > t ? q[k] : t;
      }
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

// One pass over the texel rows and column chunks of the finest level.
void passWithPyramid(const MatrixShape& m, float start_max, std::vector<Part>* parts, LevelPyramid* pyr) {
  const int ch = m.channels, di0 = pyr->di0, do0 = pyr->do0;
  const long rows = pyr->rows(di0), cols = pyr->cols(do0);
  std::vector<float>& level = pyr->at(di0, do0);
  level.assign(std::size_t(rows * cols * ch), -kInf);
  // Enough tasks for every thread, each of whole texels: a texel row alone when there are many.
  const long threads = omp_get_max_threads();
  const long chunks = std::min(cols, std::max(1L, (4 * threads + rows - 1) / rows));
  const long chunk_cols = (cols + chunks - 1) / chunks;
  const long per_row = (cols + chunk_cols - 1) / chunk_cols, tasks = rows * per_row;
  parts->assign(std::size_t(tasks), Part());
  for (Part& p : *parts) p.max = start_max;
  const long floats = m.n_in * m.n_out * ch;
#pragma omp parallel for schedule(dynamic, 1) if (tasks > 1) num_threads(teamFor(floats, kPiece))
  for (long t = 0; t < tasks; ++t) {
    const long a = t / per_row, b_lo = (t % per_row) * chunk_cols, b_hi = std::min(cols, b_lo + chunk_cols);
    long i0, i1;
    pooledBlock(di0, a << di0, m.n_in, &i0, &i1);
    const long o_lo = b_lo << do0, o_hi = std::min(m.n_out, b_hi << do0);
    float* acc = level.data() + (a * cols + b_lo) * ch;
    Part& part = (*parts)[std::size_t(t)];
    const long width = 1L << do0;
    for (long i = i0; i < i1; ++i) {
      const float* row = m.values + i * m.n_out * ch;
      if (width * ch <= kRun) {
        // Runs of whole blocks.
        const long run_entries = std::max(1L, kRun / (width * ch)) * width;
        for (long o = o_lo; o < o_hi; o += run_entries) {
          const long entries = std::min(run_entries, o_hi - o);
          summariseRun(row + o * ch, entries * ch, (i * m.n_out + o) * ch, ch, &part);
          raiseTexels(row + o * ch, entries, ch, do0, acc + ((o - o_lo) >> do0) * ch);
        }
      } else {
        // Blocks wider than a run: each in runs of kRun floats, its lanes kept across them.
        for (long o = o_lo; o < o_hi; o += width) {
          const long count = std::min(width, o_hi - o) * ch;
          float lanes[kLanes];
          std::fill(lanes, lanes + kLanes, -kInf);
          for (long k = 0; k < count; k += kRun) {
            const long n = std::min(kRun, count - k);
            summariseRun(row + o * ch + k, n, (i * m.n_out + o) * ch + k, ch, &part);
            raiseLanes(row + o * ch + k, n, lanes);
          }
          foldLanes(lanes, ch, acc + ((o - o_lo) >> do0) * ch);
        }
      }
    }
  }
}

void poolOnce(const float* src, long rows, long cols, int ch, bool along_input, float* dst) {
  const long out_rows = along_input ? (rows + 1) / 2 : rows, out_cols = along_input ? cols : (cols + 1) / 2;
#pragma omp parallel for schedule(static) if (out_rows * out_cols >= 65536) \
    num_threads(teamFor(out_rows * out_cols, 1L << 16))
  for (long a = 0; a < out_rows; ++a)
    for (long b = 0; b < out_cols; ++b) {
      const long a0 = along_input ? 2 * a : a, b0 = along_input ? b : 2 * b;
      const long a1 = along_input ? std::min(rows - 1, a0 + 1) : a0;
      const long b1 = along_input ? b0 : std::min(cols - 1, b0 + 1);
      const float* p = src + (a0 * cols + b0) * ch;
      const float* q = src + (a1 * cols + b1) * ch;
      float* d = dst + (a * out_cols + b) * ch;
      for (int c = 0; c < ch; ++c) d[c] = q[c] > p[c] ? q[c] : p[c];
    }
}

std::mutex levels_mutex;
std::shared_ptr<const MatrixLevels> levels_kept;

}  // namespace

void poolPyramid(LevelPyramid* p) {
  for (int di = p->di0; di < p->di0 + p->di_count; ++di)
    for (int d_o = p->do0; d_o < p->do0 + p->do_count; ++d_o) {
      if (di == p->di0 && d_o == p->do0) continue;
      std::vector<float>& level = p->at(di, d_o);
      level.resize(std::size_t(p->rows(di) * p->cols(d_o) * p->channels));
      if (d_o > p->do0)
        poolOnce(p->at(di, d_o - 1).data(), p->rows(di), p->cols(d_o - 1), p->channels, false, level.data());
      else
        poolOnce(p->at(di - 1, d_o).data(), p->rows(di - 1), p->cols(d_o), p->channels, true, level.data());
    }
}

void summariseAndPool(const MatrixShape& m, float start_max, long most, MatrixSummary* summary,
                      LevelPyramid* pyramid) {
  const int ch = m.channels;
  const long floats = m.n_in * m.n_out * ch;
  std::vector<Part> parts;
  if (pyramid) {
    LevelPyramid& p = *pyramid;
    p = LevelPyramid();
    p.n_in = m.n_in, p.n_out = m.n_out, p.channels = ch;
    p.di0 = coarseAxisLevel(m.n_in, most), p.do0 = coarseAxisLevel(m.n_out, most);
    p.di_count = axisLevelCount(m.n_in) - p.di0 + 1;
    p.do_count = axisLevelCount(m.n_out) - p.do0 + 1;
    p.levels.resize(std::size_t(p.di_count * p.do_count));
    passWithPyramid(m, start_max, &parts, &p);
    poolPyramid(&p);
  } else {
    const long pieces = (floats + kPiece - 1) / kPiece;
    parts.assign(std::size_t(pieces), Part());
#pragma omp parallel for schedule(static) if (pieces > 1) num_threads(teamFor(pieces, 1))
    for (long k = 0; k < pieces; ++k) {
      Part& part = parts[std::size_t(k)];
      part.max = start_max;
      summariseRun(m.values + k * kPiece, std::min(kPiece, floats - k * kPiece), k * kPiece, ch, &part);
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
