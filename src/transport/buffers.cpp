#include "transport/buffers.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "state/state.h"
#include "transport/value_file.h"

namespace {
// "16 x 12 -> 40 x 30": the grids as the messages name them.
std::string gridsText() {
  return std::to_string(W_in) + " x " + std::to_string(H_in) + " -> " + std::to_string(W_out) + " x " +
         std::to_string(H_out);
}

template <typename Element>
Element* allocateArray(long count, const char* name) {
  Element* buffer = new (std::nothrow) Element[std::size_t(count)];
  if (!buffer) {
    std::fprintf(stderr, "ltview: out of memory allocating %s (%ld bytes) for the grids %s\n", name,
                 long(count * long(sizeof(Element))), gridsText().c_str());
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
  input = allocateArray<float>(imageFloatsIn(), "input");
  output = allocateArray<float>(imageFloatsOut(), "output");
  input_mask = allocateArray<float>(N_in, "input_mask");
  T = allocateArray<float>(matrixFloats(), "T");
  outputT = T;  // until an extraction makes a matrix of its own
  TEST = allocateArray<unsigned char>(matrixFloats(), "TEST");
  smallTEST = allocateArray<unsigned char>(kSmallTexBytes, "smallTEST");
  RAMP_R = allocateArray<unsigned char>(256, "RAMP_R");
  RAMP_G = allocateArray<unsigned char>(256, "RAMP_G");
  RAMP_B = allocateArray<unsigned char>(256, "RAMP_B");
  camera_light = allocateArray<float>(imageFloatsOut(), "camera_light");
  dual_image = allocateArray<float>(imageFloatsIn(), "dual_image");
}

bool separateDisplayedMatrix() {
  if (outputT != T) return true;
  float* own = new (std::nothrow) float[std::size_t(matrixFloats())];
  if (!own) {
    std::fprintf(stderr,
                 "ltview: out of memory allocating outputT (%ld bytes) for the grids %s: the view keeps "
                 "the whole matrix\n",
                 long(matrixFloats() * long(sizeof(float))), gridsText().c_str());
    return false;
  }
  outputT = own;
  return true;
}

void shareDisplayedMatrix() {
  if (outputT != T) delete[] outputT;
  outputT = T;
}

void checkThreadsFit() {
  // Plain threads that never allocate, all alive at once as OpenMP keeps its own: each waits for the lock
  // held here. (Threads that allocate would reserve malloc arenas and leave less room, not more.)
  const int wanted = omp_get_max_threads();
  // The text loader's read buffer comes after the threads; it is held here meanwhile, so threads that
  // fit only without it count as not fitting (else OpenMP would fail later, in the loader, on its own).
  std::unique_ptr<char[]> loader_room(new (std::nothrow) char[kLoadBlockBytes + (std::size_t(1) << 20)]);
  pthread_mutex_t hold = PTHREAD_MUTEX_INITIALIZER;
  std::vector<pthread_t> threads(std::size_t(std::max(0, wanted - 1)));
  std::size_t started = 0;
  pthread_mutex_lock(&hold);
  while (started < threads.size() && pthread_create(&threads[started], nullptr, waitForRelease, &hold) == 0)
    ++started;
  pthread_mutex_unlock(&hold);
  for (std::size_t n = 0; n < started; ++n) pthread_join(threads[n], nullptr);
  const bool room_kept = loader_room != nullptr;
  loader_room.reset();
  if (started < threads.size() || !room_kept) {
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
  if (outputT != T) delete[] outputT;
  delete[] T;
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
