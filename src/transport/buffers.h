// The data buffers of the viewer: allocated once at start-up, released only by the quit key.
#pragma once

#include <cstddef>
#include <memory>

// Allocates input, output, input_mask, T, RAMP_R, RAMP_G, RAMP_B, camera_light and
// dual_image, in that order, uncleared, at the grid sizes of the viewer state; outputT shares T. Aborts with
// a message on standard error (the buffer, its bytes and the grids) and exit status 2 when memory runs out.
void allocateBuffers();
// Makes the next allocateBuffers take `values` as T instead of allocating it: a matrix file mapped where
// it lies. `owner` keeps the mapping alive until releaseBuffers lets it go. Nothing writes into it.
void useMatrixInPlace(float* values, std::shared_ptr<const void> owner);
// True when T is such a matrix in place.
bool matrixInPlace();
// Gives outputT a buffer of its own when it still shares T (its contents undefined). When memory runs out
// it says so on standard error and returns false, and outputT stays T.
bool separateDisplayedMatrix();
// Makes outputT share T again, releasing its own buffer if it has one.
void shareDisplayedMatrix();
// Memory for a buffer the size of the matrix or its texture, in 2 MiB pages where the system gives them
// on request; null when memory runs out. Released with std::free.
void* allocateLarge(std::size_t bytes);
// Starts and ends as many threads as the parallel loops use. OpenMP ends the process with its own message
// when it cannot create them, so under a memory limit that the buffers just fit, start-up stops here
// instead, like any other allocation: one line on standard error and exit status 2. Returns whether a
// second team fits as well (another thread running parallel loops of its own, as start-up runs one while
// the windows open).
bool checkThreadsFit();
// Releases the buffers in the order input, input_mask, outputT (when it has its own), T, output,
// RAMP_R, RAMP_G, RAMP_B, camera_light, dual_image, and sets their pointers to null.
void releaseBuffers();
