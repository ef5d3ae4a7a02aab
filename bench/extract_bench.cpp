// Extraction speed: update_T with both regions the whole grid (the largest copy) against a plain memset of
// outputT followed by one memcpy of T, the same bytes written and read. Prints the ratio and checks that
// the extraction gave outputT == T.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fastest_run.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/extract.h"

namespace {

constexpr size_t kMatrixBytes = sizeof(float) * kMatrixFloats;

void BM_MemsetAndCopy(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(outputT, 0, kMatrixBytes);
    std::memcpy(outputT, T, kMatrixBytes);
    benchmark::ClobberMemory();
  }
}
void BM_UpdateT(benchmark::State& state) {
  resetViewerState();  // both regions the whole grid
  for (auto _ : state) {
    update_T();
    benchmark::ClobberMemory();
  }
}

TIMED(BM_MemsetAndCopy);
TIMED(BM_UpdateT);

}  // namespace

int main(int argc, char** argv) {
  allocateBuffers();
#pragma omp parallel for schedule(static)
  for (long k = 0; k < kMatrixFloats; ++k) T[k] = float(k % 1000) * 0.001f;
  std::memset(outputT, 0xFF, kMatrixBytes);
  resetViewerState();
  update_T();
  const bool copied = std::memcmp(outputT, T, kMatrixBytes) == 0 && texture_max == 1.0f;

  std::map<std::string, double> ms = runInterleaved(argc, argv);

  const double plain = ms["BM_MemsetAndCopy"];
  const double extract = ms["BM_UpdateT"];
  std::printf("threads %d, outputT %ld MiB\n", omp_get_max_threads(), long(kMatrixBytes >> 20));
  std::printf("fastest repetitions: update_T %.3f ms, memset + memcpy %.3f ms\n", extract, plain);
  std::printf("update_T / (memset + memcpy) = %.2f (target <= 2)\n", extract / plain);
  std::printf("whole-grid extraction gives outputT == T: %s\n", copied ? "yes" : "NO");
  releaseBuffers();
  return copied ? 0 : 1;
}
