#include "transport/buffers.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "state/state.h"

namespace {
template <typename Element>
Element* allocateArray(long count, const char* name) {
  Element* buffer = new (std::nothrow) Element[count];
  if (!buffer) {
    std::fprintf(stderr, "ltview: out of memory allocating %s (%ld bytes)\n", name,
                 long(count * sizeof(Element)));
    std::exit(2);
  }
  return buffer;
}

void* waitForRelease(void* hold) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(hold));
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(hold));
  return nullptr;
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
  camera_light = allocateArray<float>(imageFloatsOut(), "camera_light");
  dual_image = allocateArray<float>(imageFloatsIn(), "dual_image");
}

void checkThreadsFit() {
  // Plain threads that never allocate, all alive at once as OpenMP keeps its own: each waits for the lock
  // held here. (Threads that allocate would reserve malloc arenas and leave less room, not more.)
  const int wanted = omp_get_max_threads();
  pthread_mutex_t hold = PTHREAD_MUTEX_INITIALIZER;
  std::vector<pthread_t> threads(std::size_t(std::max(0, wanted - 1)));
  std::size_t started = 0;
  pthread_mutex_lock(&hold);
  while (started < threads.size() && pthread_create(&threads[started], nullptr, waitForRelease, &hold) == 0)
    ++started;
  pthread_mutex_unlock(&hold);
  for (std::size_t n = 0; n < started; ++n) pthread_join(threads[n], nullptr);
  if (started < threads.size()) {
    std::fprintf(stderr, "ltview: out of memory starting %d threads\n", wanted);
    std::exit(2);
  }
  // OpenMP starts its own threads now, into the room just freed, and keeps them for every later loop.
#pragma omp parallel
  {}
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
  delete[] camera_light;
  delete[] dual_image;
  input = input_mask = T = outputT = output = nullptr;
  TEST = smallTEST = RAMP_R = RAMP_G = RAMP_B = nullptr;
  camera_light = dual_image = nullptr;
}
