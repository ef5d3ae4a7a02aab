// Inverse light transport: the projector pattern whose relighting comes closest to a target camera image.
//
// For every channel c the solver finds p (3 floats per projector pixel, as a pattern file holds them,
// before the mask) with 0 ≤ p ≤ 1 and p = 0 where the mask is 0 that minimises
//   F_c(p) = ½ Σ_o (out(p)(o, c) − t(o, c))² + ½ λ Σ_i p(i, c)²,
// out(p) being the relighting of the masked pattern p · mask. The method is L-BFGS-B (the reference code
// of Byrd, Lu, Nocedal and Zhu, driven by reverse communication): a quasi-Newton method with simple bounds
// that learns the curvature of F_c from its last gradients, so it converges far faster than a gradient
// method on the ill-conditioned matrices of real scenes. Each channel is its own problem with its own
// memory and line search, but the three run in step: every evaluation is one relighting and one dual
// relighting of all three channels at once.
//
// - the variables of a channel are the pixels the mask lets through, bounded by 0 and 1, each measured in
//   units of its column's norm √(mask² Σ_o T(i, o, c)² + λ) (one pass over the matrix at the start), so
//   the method starts from a good picture of the curvature: 200 iterations reach a relative residual of
//   1.5e-7 on a grey 32 × 24 → 320 × 240 scene where they reach 6e-4 in the pattern's own units;
// - one iteration takes every channel still running to its next accepted point: usually one evaluation
//   (two products over the matrix), more when a line search tries several steps — those count as part of
//   the iteration, so the iteration count the user gives still means iterations of the method;
// - the points evaluated are floats, as a pattern file holds them, so the objective and the gradient the
//   method sees are those of the very pattern that is kept;
// - pattern() and output() hold the best point so far, so the objective F_c never rises from one
//   iteration to the next;
// - a channel whose line search can no longer make progress starts its memory afresh from its best point,
//   at no cost in products, if it still gained noticeably; it is done once a failure follows no real gain,
//   or two points in a row gain less than 1e-8 of its objective (the rounding of the float images, where
//   a line search would spend up to 20 evaluations for nothing);
// - the iteration stops when the relative residual ‖out(p) − t‖ / ‖t‖ reaches the tolerance, after the
//   given number of iterations, or once the objective stops falling (see finished());
// - the kept output is the relighting kernel's own result for the kept pattern, bit for bit what
//   `--relight` of that pattern gives.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SolveProblem {
  const float* t = nullptr;       // the matrix, laid out as T is (T_channels values per entry)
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

  // Starts from `start` (3·n_in floats, brought into the bounds) or from p = 0: one pass over the matrix
  // for the scales, one relighting and one dual relighting. False with the reason in `error` when the target or the relit pattern is not finite;
  // false with `error` empty when the stop check said stop before the start was evaluated.
  bool begin(const float* start, std::string* error);
  // Asked before each pass over the matrix (the three of the start, and those of a line search), so a stop
  // request need not wait for an iteration's end; none by default. An iteration a stop cut short is not
  // counted and leaves pattern() and output() at the best point so far; a later iterate() goes on from
  // where it was cut.
  void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  // One iteration; afterwards pattern() and output() hold the best point so far.
  void iterate();
  // The stopping test: why to stop now, or kRunning.
  SolveStop finished() const;

  int iteration() const { return iteration_; }
  double residual() const;        // ‖output() − t‖ / ‖t‖ (‖output()‖ for a target of zeros)
  double objective(int c) const;  // F_c of pattern()
  // The passes over the matrix so far (a relighting or a dual relighting each), the start's included.
  long products() const { return products_; }
  const std::vector<float>& pattern() const { return x_; }
  const std::vector<float>& output() const { return out_x_; }

 private:
  // One channel's problem as the bounded method sees it: its free pixels and the method's state.
  struct Channel {
    enum class State { kReady, kWantsValues, kDone };
    State state = State::kDone;
    // x and g over the free pixels, x in units of each pixel's scale: x_j = p_j · scale_j
    std::vector<double> x, g, lower, upper, scale, work;
    std::vector<int> bounds_kind, iwork;
    double f = 0;
    char task[60], csave[60];
    int lsave[4], isave[44];
    double dsave[29];
    double best_at_start = 0;       // the best objective when the method last started
    int still_points = 0;           // its last points in a row that gained next to nothing
    double last_gain = 0;           // the fraction of the objective its last point gained
    std::vector<double> best_g;     // the gradient at the best point
  };

  void relightPattern(const std::vector<float>& p, std::vector<float>* out);
  double channelObjective(const std::vector<float>& p, const std::vector<float>& out, int c) const;
  bool stopAsked() const { return stop_ && stop_(); }
  // Relights trial_ and fills f and g of every channel that wants values.
  void evaluate();
  void gradientsOfTrial();  // evaluate() after its relighting
  void measureScales();  // every channel's scale
  void startMethod(int c);  // (re)starts channel c's method at its best point
  void step(int c);         // one call of the method for channel c, its values at hand

  SolveProblem problem_;
  SolveSettings settings_;
  std::function<bool()> stop_;
  int iteration_ = 0;
  int still_iterations_ = 0;  // iterations since the objective last fell noticeably
  long products_ = 0;
  double target_norm_ = 0;
  double objective_[3] = {0, 0, 0};
  std::vector<int> free_;  // the pixels the mask lets through, in increasing order
  Channel channel_[3];
  bool reached_new_point_[3] = {false, false, false};
  // x: the best point and its relighting; trial: the points the method evaluates and their relighting.
  std::vector<float> x_, out_x_, trial_, out_trial_;
  std::vector<float> masked_, residual_, gradient_;
};

// One relative residual as the viewer shows it and --solve prints it: "iteration 37, residual 1.234e-03".
std::string solveStatusText(int iteration, double residual);
// Why the solver stopped, as the last status line says it: "reached the tolerance", "after the most
// iterations", "no longer falling".
const char* solveStopText(SolveStop stop);
