#include "transport/relight.h"

#include <omp.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "state/state.h"

// How getLout keeps the plain loop's rounding and still streams T at memory speed:
//
// - T is cut into blocks of kBlockRows consecutive input pixels (rows of T, one camera image each), and the
//   output floats into kSlices slices. Block b goes to thread b mod P, which walks its rows from the first
//   slice to the last, so every thread reads kBlockRows long contiguous streams of T.
// - A slice's sums move from block to block in increasing order: a thread may add block b to slice s only
//   after block b - 1 is in (a per-slice counter, release/acquire). Every output float therefore takes the
//   products of input pixels 0, 1, 2, ... one by one, each rounded to float, exactly as in the plain loop.
// - The threads run as a pipeline, one slice apart, so they all stay busy after a short start.
namespace {

constexpr int kBlockRows = 8;
constexpr int kBlocks = kPixels / kBlockRows;
constexpr int kSlices = 32;
constexpr int kSliceFloats = kImageFloats / kSlices;
// A group is 12 output floats, four RGB triples, read as three vectors of four floats; per input pixel the
// three vectors' factors are (r, g, b, r), (g, b, r, g) and (b, r, g, b).
constexpr int kGroup = 12;
static_assert(kPixels % kBlockRows == 0, "the input pixels split into whole blocks");
static_assert(kImageFloats % kSlices == 0 && kSliceFloats % kGroup == 0, "slices hold whole groups");
static_assert(kSliceFloats % 16 == 0, "slices start on cache lines, so threads share none");

typedef float Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* from) {
  Vec4 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
inline void store4(float* to, Vec4 v) { std::memcpy(to, &v, sizeof v); }

// The running sums, aligned so that no two slices share a cache line.
alignas(64) float sums[kImageFloats];

struct alignas(64) SliceProgress {
  std::atomic<int> blocks_done;
};
SliceProgress progress[kSlices];

void waitForBlock(int slice, int block) {
  int spins = 0;
  while (progress[slice].blocks_done.load(std::memory_order_acquire) != block) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    // A thread that has lost its core should not hold the next one spinning for long.
    if (++spins > 4096) std::this_thread::yield(), spins = 0;
  }
}

// Adds the rows of one block to one slice, row after row for each group of output floats.
void addBlock(const float* __restrict rows, const Vec4 (&factors)[kBlockRows][3],
              float* __restrict slice_sums, int first) {
  for (int g = 0; g < kSliceFloats; g += kGroup) {
    Vec4 a0 = load4(slice_sums + g), a1 = load4(slice_sums + g + 4), a2 = load4(slice_sums + g + 8);
    for (int r = 0; r < kBlockRows; ++r) {
      const float* t = rows + long(r) * kImageFloats + first + g;
      // Product and sum as two steps: each product is rounded before it is added.
      a0 = a0 + load4(t) * factors[r][0];
      a1 = a1 + load4(t + 4) * factors[r][1];
      a2 = a2 + load4(t + 8) * factors[r][2];
    }
    store4(slice_sums + g, a0), store4(slice_sums + g + 4, a1), store4(slice_sums + g + 8, a2);
  }
}

}  // namespace

void getLout() {
  std::memset(sums, 0, sizeof sums);
  for (SliceProgress& slice : progress) slice.blocks_done.store(0, std::memory_order_relaxed);
  const float* matrix = T;
  const float* light = input;
#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    for (int block = omp_get_thread_num(); block < kBlocks; block += threads) {
      const long first_pixel = long(block) * kBlockRows;
      Vec4 factors[kBlockRows][3];
      for (int r = 0; r < kBlockRows; ++r)
        for (int v = 0; v < 3; ++v)
          for (int lane = 0; lane < 4; ++lane)
            factors[r][v][lane] = light[3 * (first_pixel + r) + (4 * v + lane) % 3];
      const float* rows = matrix + first_pixel * kImageFloats;
      for (int slice = 0; slice < kSlices; ++slice) {
        waitForBlock(slice, block);
        addBlock(rows, factors, sums + slice * kSliceFloats, slice * kSliceFloats);
        progress[slice].blocks_done.store(block + 1, std::memory_order_release);
      }
    }
  }
  std::memcpy(output, sums, sizeof sums);
}

void getLoutReference() {
  for (int k = 0; k < kImageFloats; ++k) output[k] = 0;
  for (long i = 0; i < kPixels; ++i)
    for (long o = 0; o < kPixels; ++o)
      for (int c = 0; c < 3; ++c)
        output[3 * o + c] = output[3 * o + c] + T[(i * kPixels + o) * 3 + c] * input[3 * i + c];
}

void init_input() {
  for (int k = 0; k < kPixels; ++k) input[3 * k] = input[3 * k + 1] = input[3 * k + 2] = input_mask[k];
}
