// Four floats as one vector, for the kernels that move or sum a matrix four lanes at a time (the
// rearrangement, the relighting, the dual relighting). Every compiler with vector types has these; the
// shuffles only move floats, so every path gives the same bits.
#pragma once

#include <cstring>

namespace lanes {

typedef float Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* from) {
  Vec4 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
inline void store4(float* to, Vec4 v) { std::memcpy(to, &v, sizeof v); }

// Lanes i, j, k, l of the eight lanes of x followed by y, in the compiler's own shuffle where it has one
// (each spells it differently); a build without the vector paths moves the lanes one by one.
#if LTVIEW_VECTOR && defined(__clang__)
#define LTVIEW_SHUFFLE(x, y, i, j, k, l) __builtin_shufflevector(x, y, i, j, k, l)
#elif LTVIEW_VECTOR && defined(__GNUC__)
typedef int Lanes4 __attribute__((vector_size(16)));
#define LTVIEW_SHUFFLE(x, y, i, j, k, l) __builtin_shuffle(x, y, Lanes4{i, j, k, l})
#else
inline Vec4 shuffleLanes(const Vec4& x, const Vec4& y, int i, int j, int k, int l) {
  const auto lane = [&](int n) { return n < 4 ? x[n] : y[n - 4]; };
  return Vec4{lane(i), lane(j), lane(k), lane(l)};
}
#define LTVIEW_SHUFFLE(x, y, i, j, k, l) shuffleLanes(x, y, i, j, k, l)
#endif

// Rows a, b, c, d of a 4 × 4 block become its columns: afterwards a holds the first float of each row.
inline void transpose4(Vec4& a, Vec4& b, Vec4& c, Vec4& d) {
  const Vec4 ab_low = LTVIEW_SHUFFLE(a, b, 0, 4, 1, 5), ab_high = LTVIEW_SHUFFLE(a, b, 2, 6, 3, 7);
  const Vec4 cd_low = LTVIEW_SHUFFLE(c, d, 0, 4, 1, 5), cd_high = LTVIEW_SHUFFLE(c, d, 2, 6, 3, 7);
  a = LTVIEW_SHUFFLE(ab_low, cd_low, 0, 1, 4, 5);
  b = LTVIEW_SHUFFLE(ab_low, cd_low, 2, 3, 6, 7);
  c = LTVIEW_SHUFFLE(ab_high, cd_high, 0, 1, 4, 5);
  d = LTVIEW_SHUFFLE(ab_high, cd_high, 2, 3, 6, 7);
}
#undef LTVIEW_SHUFFLE

}  // namespace lanes

// A kernel built twice, for the processor's widest vectors and for any x86-64, the loader choosing one
// when the program starts (GCC's function clones). Only the vector paths of a GCC build have them, and not
// under ThreadSanitizer, whose runtime is not up yet when the loader runs the choice.
#if LTVIEW_VECTOR && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define LTVIEW_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LTVIEW_WIDEST_VECTORS
#endif
