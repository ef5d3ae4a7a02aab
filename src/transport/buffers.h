// The data buffers of the viewer: allocated once at start-up, released only by the quit key.
#pragma once

#include <cstddef>

// Allocates input, output, input_mask, T, outputT, TEST, smallTEST, RAMP_R, RAMP_G and RAMP_B, in that
// order, uncleared. Aborts with a message on standard error when memory runs out.
void allocateBuffers();
// Memory for a buffer the size of the matrix or its texture, in 2 MiB pages where the system gives them
// on request; null when memory runs out. Released with std::free.
void* allocateLarge(std::size_t bytes);
// Starts and ends as many threads as the parallel loops use. OpenMP ends the process with its own message
// when it cannot create them, so under a memory limit that the buffers just fit, start-up stops here
// instead, like any other allocation: one line on standard error and exit status 2. Returns whether a
// second team fits as well (another thread running parallel loops of its own, as start-up runs one while
// the windows open).
bool checkThreadsFit();
// Releases the ten buffers in the order input, input_mask, T, outputT, output, TEST, smallTEST, RAMP_R,
// RAMP_G, RAMP_B, and sets their pointers to null.
void releaseBuffers();
