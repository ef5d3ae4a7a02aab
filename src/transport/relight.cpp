#include "transport/relight.h"

#include <omp.h>

#include <algorithm>
#include <cstring>

#include "formats/lanes.h"
#include "formats/teams.h"
#include "formats/mapped_file.h"
#include "state/state.h"

// How getLout keeps the plain loop's rounding and still streams T at memory speed: each thread owns one
// contiguous slice of the output floats and adds to it every input pixel's camera image, input pixels in
// increasing order, so every output float takes its products exactly as the plain loop does, whatever the
// thread count. The slice's sums stay in the thread's cache while T streams past once.
namespace {

// Input pixels added per pass over a slice: their rows are read as that many parallel streams while the
// sums stay in registers. The products are still added one input pixel after the other.
constexpr int kBlockRows = 8;
// A group is 12 output floats, four RGB triples, read as three vectors of four floats; per input pixel the
// three vectors' factors are (r, g, b, r), (g, b, r, g) and (b, r, g, b). The output floats past the last
// whole group (when N_out is not a multiple of 4) are summed one at a time, in the same order.
constexpr int kGroup = 12;

using lanes::load4;
using lanes::store4;
using lanes::Vec4;

// One relighting: the matrix, the pattern it lights and the image the sums go to.
struct Relighting {
  const float* t;
  const float* pattern;  // 3 floats per input pixel
  float* out;            // 3 floats per output pixel
  long n_in;
  long row_floats;  // floats of one input pixel's camera image, 3·n_out
  long t_row;       // floats of one input pixel's row of t: row_floats, or n_out for a grey matrix
};

// Adds the Rows input pixels from first_pixel on to the groups [first, last) of the output: a colour matrix
// row holds the group's 12 floats, a grey one its 4 camera pixels, each spread over the pixel's three
// channels, so every product is the one the colour matrix of three equal channels gives.
template <int Rows, bool Grey>
void addBlock(const Relighting& job, int first_pixel, int first, int last) {
  // The next block's rows at the same floats are asked for one block ahead, into the second-level cache:
  // a thread's slice of a row is too short for the processor's own prefetching to start on (at 64 x 64 a
  // slice is 3 KiB of a 48 KiB row).
  const bool ahead = Rows > 1 && first_pixel + 2 * Rows <= job.n_in;
  const long row_floats = job.row_floats;
  Vec4 factors[Rows][3];
  for (int r = 0; r < Rows; ++r)
    for (int v = 0; v < 3; ++v) {
      float lanes[4];
      for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = job.pattern[3L * (first_pixel + r) + (4 * v + lane) % 3];
      factors[r][v] = load4(lanes);
    }
  const float* __restrict rows = job.t + long(first_pixel) * job.t_row;
  float* __restrict sums = job.out;
  const float* const next = rows + long(Rows) * job.t_row;
  for (long g = long(first) * kGroup; g < long(last) * kGroup; g += kGroup) {
    if (ahead) {
      const long at = Grey ? g / 3 : g;
      for (int r = 0; r < Rows; ++r) __builtin_prefetch(next + long(r) * job.t_row + at, 0, 1);
    }
    Vec4 a0 = load4(sums + g), a1 = load4(sums + g + 4), a2 = load4(sums + g + 8);
    for (int r = 0; r < Rows; ++r) {
      // Product and sum as two steps: each product is rounded before it is added.
      if (Grey) {
        const float* t = rows + long(r) * job.t_row + g / 3;
        a0 = a0 + Vec4{t[0], t[0], t[0], t[1]} * factors[r][0];
        a1 = a1 + Vec4{t[1], t[1], t[2], t[2]} * factors[r][1];
        a2 = a2 + Vec4{t[2], t[3], t[3], t[3]} * factors[r][2];
      } else {
        const float* t = rows + long(r) * row_floats + g;
        a0 = a0 + load4(t) * factors[r][0];
        a1 = a1 + load4(t + 4) * factors[r][1];
        a2 = a2 + load4(t + 8) * factors[r][2];
      }
    }
    store4(sums + g, a0), store4(sums + g + 4, a1), store4(sums + g + 8, a2);
  }
}

// The output floats [first, last) past the whole groups, each summed over the input pixels in order.
void addTail(const Relighting& job, long first, long last) {
  for (long k = first; k < last; ++k) {
    float sum = 0;
    // A grey row holds camera pixel k / 3 once, for every channel.
    const long at = job.t_row == job.row_floats ? k : k / 3;
    for (long i = 0; i < job.n_in; ++i) sum = sum + job.t[i * job.t_row + at] * job.pattern[3 * i + k % 3];
    job.out[k] = sum;
  }
}

// A cancelled sum stops between blocks of input pixels; the flag is looked at once a block.
inline bool cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

template <bool Grey>
void addAll(const Relighting& job, int whole_blocks, int first, int last, const std::atomic<bool>* cancel,
            std::atomic<long>* summed) {
  const long block_products = long(kBlockRows) * (last - first) * kGroup;
  for (int pixel = 0; pixel < whole_blocks; pixel += kBlockRows) {
    if (cancelled(cancel)) return;
    addBlock<kBlockRows, Grey>(job, pixel, first, last);
    if (summed) summed->fetch_add(block_products, std::memory_order_relaxed);
  }
  for (int pixel = whole_blocks; pixel < job.n_in; ++pixel) addBlock<1, Grey>(job, pixel, first, last);
  if (summed)
    summed->fetch_add(long(job.n_in - whole_blocks) * (last - first) * kGroup, std::memory_order_relaxed);
}

}  // namespace

void relightSum(const float* t, const float* pattern, float* out, int n_in, int n_out,
                const std::atomic<bool>* cancel, std::atomic<long>* summed) {
  formats::stopIfMappedFilesChanged();  // a matrix file rewritten in place holds no values of ours
  const bool grey = T_channels == 1;
  const Relighting job{t, pattern, out, n_in, 3L * n_out, grey ? long(n_out) : 3L * n_out};
  const int groups = int(job.row_floats / kGroup);
  const int whole_blocks = n_in / kBlockRows * kBlockRows;
  // One thread below twice 512 Ki products (each about 50 us from cache): 16 × 12 → 20 × 15 runs on one.
#pragma omp parallel num_threads(teamFor(n_in * job.row_floats, 1L << 19))
  {
    // This thread's slice of whole groups; the slices tile the output in thread order.
    const int threads = omp_get_num_threads(), thread = omp_get_thread_num();
    const int first = int(long(groups) * thread / threads), last = int(long(groups) * (thread + 1) / threads);
    std::memset(out + long(first) * kGroup, 0, sizeof(float) * kGroup * (last - first));
    if (grey)
      addAll<true>(job, whole_blocks, first, last, cancel, summed);
    else
      addAll<false>(job, whole_blocks, first, last, cancel, summed);
    if (thread == threads - 1 && !cancelled(cancel)) {
      addTail(job, long(groups) * kGroup, job.row_floats);
      if (summed)
        summed->fetch_add(job.n_in * (job.row_floats - long(groups) * kGroup), std::memory_order_relaxed);
    }
  }
}

void getLout() { relightSum(T, input, output, N_in, N_out); }

void getLoutReference() {
  for (long k = 0; k < imageFloatsOut(); ++k) output[k] = 0;
  for (long i = 0; i < N_in; ++i)
    for (long o = 0; o < N_out; ++o)
      for (int c = 0; c < 3; ++c)
        output[3 * o + c] = output[3 * o + c] + T[matrixIndex(i, o, c)] * input[3 * i + c];
}

void maskPattern(const float* pattern, const float* mask, long n_in, float* input) {
  for (long p = 0; p < n_in; ++p)
    for (int c = 0; c < 3; ++c) input[3 * p + c] = (pattern ? pattern[3 * p + c] : 1.0f) * mask[p];
}

void applyInputMask() { maskPattern(input_pattern, input_mask, N_in, input); }

void relightFromPattern() {
  applyInputMask();
  getLout();
}

void init_input() {
  // 1 × m is m exactly, so the input is the mask as it always was.
  std::fill(input_pattern, input_pattern + imageFloatsIn(), 1.0f);
  applyInputMask();
}

void setInputFromPattern(const float* pattern) {
  if (pattern != input_pattern) std::copy(pattern, pattern + imageFloatsIn(), input_pattern);
  applyInputMask();
}

void addInputChanges(const int* pixels, const float* delta, int count, float* out) {
  const long n_out = N_out, ch = T_channels;
  // Slices of camera pixels: each thread reads the changed rows over its slice only.
  constexpr long kSlice = 4096;
  // One thread below twice 64 Ki pixel pairs (each about 50 us of products).
#pragma omp parallel for schedule(static) if (n_out * count >= 65536) \
    num_threads(teamFor(n_out * count, 1L << 16))
  for (long first = 0; first < n_out; first += kSlice) {
    const long last = first + kSlice < n_out ? first + kSlice : n_out;
    for (int k = 0; k < count; ++k) {
      const float* row = T + long(pixels[k]) * n_out * ch;
      const float d[3] = {delta[3 * k], delta[3 * k + 1], delta[3 * k + 2]};
      for (long o = first; o < last; ++o)
        for (int c = 0; c < 3; ++c) out[3 * o + c] = out[3 * o + c] + row[o * ch + (ch == 3 ? c : 0)] * d[c];
    }
  }
}

void addCameraChanges(const int* pixels, const float* delta, int count, float* dual) {
  const long n_out = N_out, ch = T_channels;
#pragma omp parallel for schedule(static) if (long(N_in) * count >= 65536) \
    num_threads(teamFor(long(N_in) * count, 1L << 16))
  for (long i = 0; i < N_in; ++i) {
    const float* row = T + i * n_out * ch;
    for (int k = 0; k < count; ++k)
      for (int c = 0; c < 3; ++c)
        dual[3 * i + c] = dual[3 * i + c] + row[long(pixels[k]) * ch + (ch == 3 ? c : 0)] * delta[3 * k + c];
  }
}
