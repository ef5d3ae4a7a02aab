// Dual relighting: the scene lit from the camera and seen from the projector. A camera light pattern l
// gives the dual image d(i, c) = Σ_o T(i, o, c) · l(o, c), one value per projector pixel and channel.
//
// Each projector pixel's sum reads its own row of T, which is contiguous, so the sum runs in parallel over
// projector pixels and streams T once. The products of one sum are added in increasing o, each rounded to
// float, so the result is bit for bit that of the plain loop (dualSumReference).
#pragma once

#include <atomic>

// dual[3i + c] = Σ over o = 0 .. n_out − 1, in that order, of t[(i·n_out + o)·3 + c] · light[3o + c], for
// every projector pixel i < n_in and channel c. t holds 3·n_in·n_out floats, light 3·n_out, dual 3·n_in.
// t holds T_channels channels (state/state.h), as T does. A set `cancel` ends the sum early (dual is then
// unfinished): a relight no longer wanted.
// `summed` counts its products as relightSum's does.
void dualSum(const float* t, const float* light, float* dual, int n_in, int n_out,
             const std::atomic<bool>* cancel = nullptr, std::atomic<long>* summed = nullptr);
// The plain loop dualSum must match bit for bit: kept for the tests and the benchmark.
void dualSumReference(const float* t, const float* light, float* dual, int n_in, int n_out);

// dual_image from T and camera_light at the current grid sizes.
void getDual();
// Sets every camera pixel of camera_light to 1 in all three channels: the light before any painting.
void init_camera_light();
