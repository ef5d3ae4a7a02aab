// The data buffers of the viewer: allocated once at start-up, released only by the quit key.
#pragma once

// Allocates input, output, input_mask, T, outputT, TEST, smallTEST, RAMP_R, RAMP_G and RAMP_B, in that
// order, uncleared. Aborts with a message on standard error when memory runs out.
void allocateBuffers();
// Releases the ten buffers in the order input, input_mask, T, outputT, output, TEST, smallTEST, RAMP_R,
// RAMP_G, RAMP_B, and sets their pointers to null.
void releaseBuffers();
