#include "transport/relight.h"

#include "state/state.h"

void getLout() {
  for (int k = 0; k < kImageFloats; ++k) output[k] = 0;
  for (long i = 0; i < kPixels; ++i)
    for (long o = 0; o < kPixels; ++o)
      for (int c = 0; c < 3; ++c) output[3 * o + c] = output[3 * o + c] + T[(i * kPixels + o) * 3 + c] * input[3 * i + c];
}

void init_input() {
  for (int k = 0; k < kPixels; ++k) input[3 * k] = input[3 * k + 1] = input[3 * k + 2] = input_mask[k];
}
