// Relighting: the camera image under the current input pattern, output = T × input per channel.
//
// getLout runs on all cores and streams T from memory once, yet every output float takes its products in
// increasing input order, each rounded to float, so the result is bit for bit that of the plain loop
// (getLoutReference).
#pragma once

#include <atomic>

// out[3o + c] = Σ over i = 0 .. n_in − 1, in that order, of t[(i·n_out + o)·3 + c] · pattern[3i + c], for
// every output pixel o < n_out and channel c: the relighting of any pattern into any image, on all cores.
// t holds T_channels·n_in·n_out floats (a grey t one value per entry, for every channel), pattern 3·n_in,
// out 3·n_out. A set `cancel` ends the sum early (out is then unfinished): a relight no longer wanted.
// `summed`, when not null, counts the products summed as the sum goes (3·n_in·n_out in all): how far it is.
void relightSum(const float* t, const float* pattern, float* out, int n_in, int n_out,
                const std::atomic<bool>* cancel = nullptr, std::atomic<long>* summed = nullptr);
// Recomputes all of output from T and input, every sum accumulated over input pixels in increasing order.
// Every product is kept (a zero input times an infinite matrix value gives NaN, as it should).
void getLout();
// The plain sequential loop getLout must match bit for bit: kept for the tests and the benchmark.
void getLoutReference();
// Sets the pattern to white, so every pixel of input is its mask value in all three channels.
void init_input();
// Sets input_pattern to `pattern` (3·N_in floats) and input to it times the mask, as painting scales the
// brush colour.
void setInputFromPattern(const float* pattern);
// Sets input to input_pattern times the mask: after every change of the pattern.
void applyInputMask();
// The input of `pattern` (3·n_in floats, white where null) times `mask` (n_in floats) into `input`
// (3·n_in floats): applyInputMask's product, and with a white pattern what init_input makes.
void maskPattern(const float* pattern, const float* mask, long n_in, float* input);
// applyInputMask, then getLout: the relight after the pattern changed.
void relightFromPattern();

// The change of the relit image while a stroke is drawn: the input pixels `pixels` (count of them) changed
// by `delta` (3 floats each, in the same order), so out(o, c) += Σ_k delta[3k + c] · T(pixels[k], o, c),
// the pixels in the order given, reading only their rows of T. out holds 3·N_out floats. Parallel over
// camera pixels, each taking the products in that order: the same bits whatever the thread count.
void addInputChanges(const int* pixels, const float* delta, int count, float* out);
// The same for the dual image: camera pixels `pixels` changed by `delta`, dual(i, c) += Σ_k delta[3k + c] ·
// T(i, pixels[k], c), reading only their columns of T.
void addCameraChanges(const int* pixels, const float* delta, int count, float* dual);
