#include "transport/relight.h"

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "state/state.h"

// How getLout keeps the plain loop's rounding and still streams T at memory speed:
//
// - T is cut into blocks of kBlockRows consecutive input pixels (rows of T, one camera image each), and the
//   output floats into kSlices slices. Adding one block to one slice is the unit of work.
// - Each slice takes its blocks strictly one after the other, 0, 1, 2, ...: a per-slice counter says which
//   block is next and whether a thread is adding one right now, and a thread must win that counter to add
//   a block. Every output float therefore takes the products of input pixels 0, 1, 2, ... one by one, each
//   rounded to float, exactly as in the plain loop, whoever adds which block.
// - Block b belongs to thread b mod P, which adds it to the slices from first to last, waiting its turn at
//   each. The threads run as a pipeline one slice apart, each reading kBlockRows long contiguous streams.
// - When a thread has waited far longer than a block takes (the thread before it lost its core to other
//   work), every thread stops waiting: from then on each sweeps the slices, adds whatever earlier blocks a
//   free slice still lacks and skips a busy one, which a later sweep catches up. One descheduled thread
//   then delays one slice, not the whole image.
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

// Per slice: 2 × (blocks added so far), plus 1 while a thread is adding the next one.
struct alignas(64) SliceState {
  std::atomic<int> value;
};
SliceState slice_state[kSlices];

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Adds the kBlockRows rows of one block to one slice of the sums, row after row for each group.
void addBlock(const float* __restrict matrix, const float* __restrict light, int block, int slice) {
  const long first_pixel = long(block) * kBlockRows;
  Vec4 factors[kBlockRows][3];
  for (int r = 0; r < kBlockRows; ++r)
    for (int v = 0; v < 3; ++v)
      for (int lane = 0; lane < 4; ++lane)
        factors[r][v][lane] = light[3 * (first_pixel + r) + (4 * v + lane) % 3];
  const int first = slice * kSliceFloats;
  const float* __restrict rows = matrix + first_pixel * kImageFloats + first;
  float* __restrict slice_sums = sums + first;
  for (int g = 0; g < kSliceFloats; g += kGroup) {
    Vec4 a0 = load4(slice_sums + g), a1 = load4(slice_sums + g + 4), a2 = load4(slice_sums + g + 8);
    for (int r = 0; r < kBlockRows; ++r) {
      const float* t = rows + long(r) * kImageFloats + g;
      // Product and sum as two steps: each product is rounded before it is added.
      a0 = a0 + load4(t) * factors[r][0];
      a1 = a1 + load4(t + 4) * factors[r][1];
      a2 = a2 + load4(t + 8) * factors[r][2];
    }
    store4(slice_sums + g, a0), store4(slice_sums + g + 4, a1), store4(slice_sums + g + 8, a2);
  }
}

// Adds to the slice every block up to and including `last` that it still waits for. Returns false when
// another thread is adding a block to it right now (the caller moves on), true once it is past `last`.
bool advanceSlice(const float* matrix, const float* light, int slice, int last) {
  for (;;) {
    int state = slice_state[slice].value.load(std::memory_order_acquire);
    if (state & 1) return false;
    const int block = state / 2;
    if (block > last) return true;
    if (!slice_state[slice].value.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                                        std::memory_order_relaxed))
      continue;
    addBlock(matrix, light, block, slice);
    slice_state[slice].value.store(state + 2, std::memory_order_release);
  }
}

// Set once any thread has waited too long in this relight; read by all, never cleared until the next.
std::atomic<bool> sweeping;
constexpr auto kPatience = std::chrono::microseconds(500);  // a block takes about a microsecond per slice

// Adds the thread's own block to one slice when the slice's turn comes. Returns false, and switches every
// thread to sweeping, when the turn is too long in coming.
bool addInTurn(const float* matrix, const float* light, int slice, int block) {
  std::chrono::steady_clock::time_point since{};
  for (int spins = 1;; ++spins) {
    int state = slice_state[slice].value.load(std::memory_order_acquire);
    if (state >= 2 * block + 1) return true;  // a sweeping thread has taken it
    if (state == 2 * block) {
      if (!slice_state[slice].value.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                                          std::memory_order_relaxed))
        continue;
      addBlock(matrix, light, block, slice);
      slice_state[slice].value.store(state + 2, std::memory_order_release);
      return true;
    }
    if (sweeping.load(std::memory_order_relaxed)) return false;
    relax();
    if (spins % 64 == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (since == std::chrono::steady_clock::time_point{}) {
        since = now;
      } else if (now - since > kPatience) {
        sweeping.store(true, std::memory_order_relaxed);
        return false;
      }
    }
  }
}

}  // namespace

void getLout() {
  std::memset(sums, 0, sizeof sums);
  for (SliceState& slice : slice_state) slice.value.store(0, std::memory_order_relaxed);
  sweeping.store(false, std::memory_order_relaxed);
  const float* matrix = T;
  const float* light = input;
#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    for (int block = omp_get_thread_num(); block < kBlocks; block += threads) {
      int slice = 0;
      if (!sweeping.load(std::memory_order_relaxed))
        while (slice < kSlices && addInTurn(matrix, light, slice, block)) ++slice;
      if (slice < kSlices)
        for (slice = 0; slice < kSlices; ++slice) advanceSlice(matrix, light, slice, block);
    }
    // Once sweeping, a slice skipped as busy may still lack blocks: sweep until every slice has them all.
    if (sweeping.load(std::memory_order_relaxed)) {
      for (int idle = 1;; ++idle) {
        bool finished = true;
        for (int slice = 0; slice < kSlices; ++slice)
          finished &= advanceSlice(matrix, light, slice, kBlocks - 1);
        if (finished) break;
        relax();
        if (idle % 4096 == 0) std::this_thread::yield();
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
