// The data buffers of the viewer: allocated once at start-up, released only by the quit key.
#pragma once

// Allocates input, output, input_mask, T, outputT, TEST, smallTEST, RAMP_R, RAMP_G, RAMP_B, camera_light and
// dual_image, in that order, uncleared. Aborts with a message on standard error when memory runs out.
void allocateBuffers();
// Starts and ends as many threads as the parallel loops use. OpenMP ends the process with its own message
// when it cannot create them, so under a memory limit that the buffers just fit, start-up stops here
// instead, like any other allocation: one line on standard error and exit status 2.
void checkThreadsFit();
// Releases the twelve buffers in the order input, input_mask, T, outputT, output, TEST, smallTEST, RAMP_R,
// RAMP_G, RAMP_B, camera_light, dual_image, and sets their pointers to null.
void releaseBuffers();
