// Relighting: the camera image under the current input pattern, output = T × input per channel.
//
// getLout splits the output floats over the threads; every thread walks all input pixels in increasing
// order over its own slice of each camera image, so every sum is rounded exactly as in the plain loop
// (getLoutReference) while T streams from memory once.
#pragma once

// Recomputes all of output from T and input, every sum accumulated over input pixels in increasing order.
// Every product is kept (a zero input times an infinite matrix value gives NaN, as it should).
void getLout();
// The plain sequential loop getLout must match bit for bit: kept for the tests and the benchmark.
void getLoutReference();
// Sets every pixel of input to its mask value in all three channels.
void init_input();
