#include "transport/relight.h"

#include <omp.h>

#include <cstring>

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
// three vectors' factors are (r, g, b, r), (g, b, r, g) and (b, r, g, b).
constexpr int kGroup = 12;
constexpr int kGroups = kImageFloats / kGroup;
static_assert(kImageFloats % kGroup == 0, "the output splits into whole groups");
static_assert(kPixels % kBlockRows == 0, "the input pixels split into whole blocks");

typedef float Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* from) {
  Vec4 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
inline void store4(float* to, Vec4 v) { std::memcpy(to, &v, sizeof v); }

// Adds the kBlockRows input pixels from first_pixel on to the groups [first, last) of output.
void addBlock(int first_pixel, int first, int last) {
  Vec4 factors[kBlockRows][3];
  for (int r = 0; r < kBlockRows; ++r)
    for (int v = 0; v < 3; ++v)
      for (int lane = 0; lane < 4; ++lane)
        factors[r][v][lane] = input[3 * (first_pixel + r) + (4 * v + lane) % 3];
  const float* __restrict rows = T + long(first_pixel) * kImageFloats;
  float* __restrict sums = output;
  for (long g = long(first) * kGroup; g < long(last) * kGroup; g += kGroup) {
    Vec4 a0 = load4(sums + g), a1 = load4(sums + g + 4), a2 = load4(sums + g + 8);
    for (int r = 0; r < kBlockRows; ++r) {
      const float* t = rows + long(r) * kImageFloats + g;
      // Product and sum as two steps: each product is rounded before it is added.
      a0 = a0 + load4(t) * factors[r][0];
      a1 = a1 + load4(t + 4) * factors[r][1];
      a2 = a2 + load4(t + 8) * factors[r][2];
    }
    store4(sums + g, a0), store4(sums + g + 4, a1), store4(sums + g + 8, a2);
  }
}

}  // namespace

void getLout() {
#pragma omp parallel
  {
    // This thread's slice of whole groups; the slices tile the output in thread order.
    const int threads = omp_get_num_threads(), thread = omp_get_thread_num();
    const int first = int(long(kGroups) * thread / threads),
              last = int(long(kGroups) * (thread + 1) / threads);
    std::memset(output + long(first) * kGroup, 0, sizeof(float) * kGroup * (last - first));
    for (int pixel = 0; pixel < kPixels; pixel += kBlockRows) addBlock(pixel, first, last);
  }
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
