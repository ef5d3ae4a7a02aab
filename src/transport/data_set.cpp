#include "transport/data_set.h"

#include <algorithm>
#include <cstring>

#include "state/state.h"
#include "transport/relight.h"
#include "transport/value_file.h"

bool loadDataSet(std::string* error) {
  if (!loadValueFile("mask.txt", kPixels, input_mask, 1, nullptr, error)) return false;
  if (!loadValueFile("TR.txt", kElements, T, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TG.txt", kElements, T + 1, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TB.txt", kElements, T + 2, 3, &maxTvalue, error)) return false;
  prepareLoadedDataSet();
  return true;
}

void prepareLoadedDataSet() {
  // outputT starts as an exact copy of T.
  constexpr long kCopyChunk = 1 << 20;
  constexpr long kCopyChunks = (kMatrixFloats + kCopyChunk - 1) / kCopyChunk;
#pragma omp parallel for schedule(static)
  for (long c = 0; c < kCopyChunks; ++c) {
    const long lo = c * kCopyChunk;
    const long hi = std::min(kMatrixFloats, lo + kCopyChunk);
    std::memcpy(outputT + lo, T + lo, std::size_t(hi - lo) * sizeof(float));
  }
  init_input();
  getLout();
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  Tfactor = gainForKnob(scale_factor);
}
