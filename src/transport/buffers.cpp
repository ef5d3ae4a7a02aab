#include "transport/buffers.h"

#include <omp.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/value_file.h"
#include "state/state.h"
#include "transport/level_pyramid.h"
#include "transport/messages.h"

// The matrix-sized buffers are first written at start-up, a page fault per 4 KiB page: in 2 MiB pages
// where the system gives them on request, that is one fault in 512, and reading the data set goes at
// the speed of the copies.
void* allocateLarge(std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t(2) << 20;
  if (bytes < kLargePage) return std::malloc(bytes);
  void* memory = std::aligned_alloc(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage);
  if (memory) ::madvise(memory, bytes, MADV_HUGEPAGE);  // only a hint: without it, small pages
  return memory;
}

namespace {
// "16 x 12 -> 40 x 30": the grids as the messages name them.
std::string gridsText() {
  return std::to_string(W_in) + " x " + std::to_string(H_in) + " -> " + std::to_string(W_out) + " x " +
         std::to_string(H_out);
}

template <typename Element>
Element* allocateArray(long count, const char* name) {
  Element* buffer = static_cast<Element*>(allocateLarge(std::size_t(count) * sizeof(Element)));
  if (!buffer) {
    reportLine(std::string("out of memory allocating ") + name + " (" +
               std::to_string(long(count * long(sizeof(Element)))) + " bytes) for the grids " + gridsText());
    std::exit(2);
  }
  return buffer;
}

// The matrix that allocateBuffers takes as T instead of allocating one, and what keeps it alive.
float* in_place = nullptr;
std::shared_ptr<const void> in_place_owner;

void* waitForRelease(void* hold) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(hold));
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(hold));
  return nullptr;
}
}  // namespace

void allocateBuffers() {
  setMatrixLevels(nullptr);  // a new T: the levels of before were of other values
  input = allocateArray<float>(imageFloatsIn(), "input");
  input_pattern = allocateArray<float>(imageFloatsIn(), "input_pattern");
  output = allocateArray<float>(imageFloatsOut(), "output");
  input_mask = allocateArray<float>(N_in, "input_mask");
  T = in_place ? in_place : allocateArray<float>(matrixFloats(), "T");
  outputT = T;  // until an extraction makes a matrix of its own
  RAMP_R = allocateArray<unsigned char>(256, "RAMP_R");
  RAMP_G = allocateArray<unsigned char>(256, "RAMP_G");
  RAMP_B = allocateArray<unsigned char>(256, "RAMP_B");
  camera_light = allocateArray<float>(imageFloatsOut(), "camera_light");
  dual_image = allocateArray<float>(imageFloatsIn(), "dual_image");
}

void useMatrixInPlace(float* values, std::shared_ptr<const void> owner) {
  in_place = values;
  in_place_owner = std::move(owner);
}

bool matrixInPlace() { return in_place && T == in_place; }

bool separateDisplayedMatrix() {
  if (outputT != T) return true;
  float* own = static_cast<float*>(allocateLarge(std::size_t(matrixFloats()) * sizeof(float)));
  if (!own) {
    reportLine("out of memory allocating outputT (" +
               std::to_string(long(matrixFloats() * long(sizeof(float)))) + " bytes) for the grids " +
               gridsText() + ": the view keeps the whole matrix");
    return false;
  }
  outputT = own;
  return true;
}

void shareDisplayedMatrix() {
  if (outputT != T) std::free(outputT);
  outputT = T;
}

bool checkThreadsFit() {
  // Plain threads that never allocate, all alive at once as OpenMP keeps its own: each waits for the lock
  // held here. (Threads that allocate would reserve malloc arenas and leave less room, not more.) Past
  // the loops' own threads come those of a second team: one thread and the loops' threads again.
  const int wanted = omp_get_max_threads();
  const std::size_t needed = std::size_t(std::max(0, wanted - 1));
  // The text loader's read buffer comes after the threads; it is held here meanwhile, so threads that
  // fit only without it count as not fitting (else OpenMP would fail later, in the loader, on its own).
  std::unique_ptr<char[]> loader_room(new (std::nothrow) char[kLoadBlockBytes + (std::size_t(1) << 20)]);
  pthread_mutex_t hold = PTHREAD_MUTEX_INITIALIZER;
  std::vector<pthread_t> threads(2 * needed + 1);
  std::size_t started = 0;
  pthread_mutex_lock(&hold);
  while (started < threads.size() && pthread_create(&threads[started], nullptr, waitForRelease, &hold) == 0)
    ++started;
  pthread_mutex_unlock(&hold);
  for (std::size_t n = 0; n < started; ++n) pthread_join(threads[n], nullptr);
  const bool room_kept = loader_room != nullptr;
  loader_room.reset();
  if (started < needed || !room_kept) {
    reportLine("out of memory starting " + std::to_string(wanted) + " threads");
    std::exit(2);
  }
  // OpenMP starts its own threads now, into the room just freed, and keeps them for every later loop.
#pragma omp parallel
  {}
  return started == threads.size();
}

void releaseBuffers() {
  setMatrixLevels(nullptr);
  float* const own_outputT = outputT != T ? outputT : nullptr;
  float* const own_T = T != in_place ? T : nullptr;
  for (void* buffer : std::initializer_list<void*>{input, input_pattern, input_mask, own_outputT, own_T,
                                                   output, RAMP_R, RAMP_G, RAMP_B, camera_light, dual_image})
    std::free(buffer);
  if (T && T == in_place) useMatrixInPlace(nullptr, nullptr);  // the mapping goes with its last user
  input = input_pattern = input_mask = T = outputT = output = nullptr;
  RAMP_R = RAMP_G = RAMP_B = nullptr;
  camera_light = dual_image = nullptr;
}
