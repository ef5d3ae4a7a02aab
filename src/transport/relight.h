// Relighting: the camera image under the current input pattern, output = T × input per channel.
//
// getLout runs on all cores and streams T from memory once, yet every output float takes its products in
// increasing input order, each rounded to float, so the result is bit for bit that of the plain loop
// (getLoutReference).
#pragma once

// out[3o + c] = Σ over i = 0 .. n_in − 1, in that order, of t[(i·n_out + o)·3 + c] · pattern[3i + c], for
// every output pixel o < n_out and channel c: the relighting of any pattern into any image, on all cores.
// t holds 3·n_in·n_out floats, pattern 3·n_in, out 3·n_out.
void relightSum(const float* t, const float* pattern, float* out, int n_in, int n_out);
// Recomputes all of output from T and input, every sum accumulated over input pixels in increasing order.
// Every product is kept (a zero input times an infinite matrix value gives NaN, as it should).
void getLout();
// The plain sequential loop getLout must match bit for bit: kept for the tests and the benchmark.
void getLoutReference();
// Sets every pixel of input to its mask value in all three channels.
void init_input();
// Sets input to pattern (3·N_in floats) times the mask, as painting scales the brush colour.
void setInputFromPattern(const float* pattern);
