// Solve mode ('c'): the output view is the canvas for a target camera image, and the solver finds the
// projector pattern whose relit image comes closest to it, in a thread of its own while frames go on.
//
// - entering, the target starts as the current relit output (or the --target file, the first time), so
//   the user paints the change wanted; the brush, colours and undo are the canvas's, the right button
//   restores the relit output;
// - Enter (or the end of a stroke with live solve on, 'a') runs the solver from the last pattern; any
//   other key or a press on the canvas stops it;
// - the input view shows the pattern as it converges (times the mask, the input it gives), the main
//   view's "Output" its relit image, and the main view a line with the iteration and the residual;
// - leaving ('c' again) applies the pattern as the input, one undo step.
// Only the solver's thread reads the target copy it was started with; the frame copies what it publishes.
#pragma once

#include <string>
#include <vector>

#include "transport/solve.h"

// The painted target, 3·N_out floats while solve mode has been entered once.
extern std::vector<float> solve_target;

// What the solver runs with: --iterations, --tolerance, --lambda.
void setSolveSettings(const SolveSettings& settings, double lambda);
// The target of the first entry, from --target (3·N_out floats).
void setStartTarget(const std::vector<float>& target);

// The key 'c': enters or leaves solve mode. False (and nothing changes) while a button is held in a view
// or in dual mode.
bool toggleSolveMode();
// Runs the solver from the current pattern towards the target, stopping a run already going.
void startSolve();
// Stops a run and waits for its thread; the shown pattern and output are then its last iteration.
void stopSolve();
// The canvas's relight in solve mode: the target changed (a stroke's end, an undo, a restore).
void targetChanged();
// The right button on the canvas: the target back to the current relit output.
void restoreTarget();

// True from a start until the frame has shown the run's last iteration.
bool solveActive();
// The share of the run's iterations (--iterations) the frame has taken so far: the bar's while it runs; a
// run that reaches the tolerance ends before it is full.
double solveFractionDone();
// Called by every frame: takes what the solver published last. True when it brought something new.
bool pollSolve();
// True when the solver has published something the frame has not taken yet.
bool solveHasNews();
// A test's hold: a run's thread waits at its stop check number `check` (1 before the start's scales,
// 2 before its relighting, 3 before its dual relighting, one before each later pass; 0 holds none) until let go or stopped; and the stop checks
// the run has made so far.
void holdSolverStartForTest(int check);
int solverStopChecksForTest();

// What the views show in solve mode: the pattern times the mask (3·N_in), its relit image (3·N_out).
const float* solveInputShown();
const float* solveOutputShown();
// The pattern p itself, before the mask, as -pattern.npy holds it (3·N_in).
const float* solvePattern();
// The line the main view shows: "iteration 37, residual 1.234e-03", or what to do before a run.
std::string solveStatusLine();
