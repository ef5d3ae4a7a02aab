#include "transport/buffers.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "state/state.h"

namespace {
template <typename Element>
Element* allocateArray(long count, const char* name) {
  Element* buffer = new (std::nothrow) Element[count];
  if (!buffer) {
    std::fprintf(stderr, "ltview: out of memory allocating %s (%ld bytes)\n", name, long(count * sizeof(Element)));
    std::exit(2);
  }
  return buffer;
}
}  // namespace

void allocateBuffers() {
  input = allocateArray<float>(kImageFloats, "input");
  output = allocateArray<float>(kImageFloats, "output");
  input_mask = allocateArray<float>(kPixels, "input_mask");
  T = allocateArray<float>(kMatrixFloats, "T");
  outputT = allocateArray<float>(kMatrixFloats, "outputT");
  TEST = allocateArray<unsigned char>(kMatrixFloats, "TEST");
  smallTEST = allocateArray<unsigned char>(kSmallTexBytes, "smallTEST");
  RAMP_R = allocateArray<unsigned char>(256, "RAMP_R");
  RAMP_G = allocateArray<unsigned char>(256, "RAMP_G");
  RAMP_B = allocateArray<unsigned char>(256, "RAMP_B");
}

void releaseBuffers() {
  delete[] input;
  delete[] input_mask;
  delete[] T;
  delete[] outputT;
  delete[] output;
  delete[] TEST;
  delete[] smallTEST;
  delete[] RAMP_R;
  delete[] RAMP_G;
  delete[] RAMP_B;
  input = input_mask = T = outputT = output = nullptr;
  TEST = smallTEST = RAMP_R = RAMP_G = RAMP_B = nullptr;
}
