// Inverse light transport: the projector pattern whose relighting comes closest to a target camera image.
//
// For every channel c the solver finds p (3 floats per projector pixel, as a pattern file holds them,
// before the mask) with 0 ≤ p ≤ 1 and p = 0 where the mask is 0 that minimises
//   F_c(p) = ½ Σ_o (out(p)(o, c) − t(o, c))² + ½ λ Σ_i p(i, c)²,
// out(p) being the relighting of the masked pattern p · mask. The method is projected gradient descent
// accelerated as FISTA, in its monotone form: every iteration takes one dual relighting (the gradient) and
// one relighting (the new point), and keeps the better of the new point and the last, so F never rises.
//
// - the step is 1 / L_c, L_c an estimate of the largest singular value of T · diag(mask) squared (power
//   iteration, with a margin) plus λ; a plain step that still raises F doubles L_c;
// - a point the objective refuses restarts the acceleration from the best point;
// - the iteration stops when the relative residual ‖out(p) − t‖ / ‖t‖ reaches the tolerance, after the
//   given number of iterations, or once the objective stops falling (see finished());
// - the kept output is the relighting kernel's own result for the kept pattern, bit for bit what
//   `--relight` of that pattern gives.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SolveProblem {
  const float* t = nullptr;       // the matrix, T(i, o, c) at (i·n_out + o)·3 + c
  const float* mask = nullptr;    // n_in floats
  const float* target = nullptr;  // 3·n_out floats
  int n_in = 0, n_out = 0;
  double lambda = 0;  // the Tikhonov weight λ ≥ 0
};

struct SolveSettings {
  int iterations = 500;     // most iterations
  double tolerance = 1e-5;  // relative residual that counts as reached
};

// Why an iteration stopped.
enum class SolveStop { kRunning, kTolerance, kIterations, kStalled };

class PatternSolver {
 public:
  PatternSolver(const SolveProblem& problem, const SolveSettings& settings);

  // Starts from `start` (3·n_in floats, brought into the bounds) or from p = 0, and estimates the steps.
  // False with the reason in `error` when the target or the relit pattern is not finite; false with
  // `error` empty when the stop check said stop before the steps were known.
  bool begin(const float* start, std::string* error);
  // Asked before each relighting of the start (the step estimate takes up to 30 of them), so a stop
  // request need not wait for it; none by default.
  void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  // One iteration; afterwards pattern() and output() hold the best point so far.
  void iterate();
  // The stopping test: why to stop now, or kRunning.
  SolveStop finished() const;

  int iteration() const { return iteration_; }
  double residual() const;          // ‖output() − t‖ / ‖t‖ (‖output()‖ for a target of zeros)
  double objective(int c) const;    // F_c of pattern()
  double stepConstant(int c) const  // L_c of the step 1 / L_c
  {
    return lipschitz_[c];
  }
  const std::vector<float>& pattern() const { return x_; }
  const std::vector<float>& output() const { return out_x_; }

 private:
  void relightPattern(const std::vector<float>& p, std::vector<float>* out);
  double channelObjective(const std::vector<float>& p, const std::vector<float>& out, int c) const;
  bool estimateSteps();  // false when stopped

  SolveProblem problem_;
  SolveSettings settings_;
  std::function<bool()> stop_;
  int iteration_ = 0;
  int still_iterations_ = 0;  // iterations since the objective last fell noticeably
  double target_norm_ = 0;
  double lipschitz_[3] = {0, 0, 0};
  double momentum_[3] = {1, 1, 1};
  double objective_[3] = {0, 0, 0};
  // x: the best point and its relighting; previous: the one before; y: where the next gradient is taken.
  std::vector<float> x_, out_x_, previous_, out_previous_, y_, out_y_;
  std::vector<float> z_, out_z_, masked_, residual_, gradient_;
};

// One relative residual as the viewer shows it and --solve prints it: "iteration 37, residual 1.234e-03".
std::string solveStatusText(int iteration, double residual);
// Why the solver stopped, as the last status line says it: "reached the tolerance", "after the most
// iterations", "no longer falling".
const char* solveStopText(SolveStop stop);
