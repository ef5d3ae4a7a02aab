#include "transport/solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/teams.h"
#include "state/state.h"
#include "transport/dual.h"
#include "transport/relight.h"

// The reference L-BFGS-B code (liblbfgsb, Fortran): one call per step of its reverse communication. Its
// strings are fixed at 60 characters, their lengths passed after the arguments.
extern "C" void setulb_(const int* n, const int* m, double* x, const double* l, const double* u,
                        const int* nbd, double* f, double* g, const double* factr, const double* pgtol,
                        double* wa, int* iwa, char* task, const int* iprint, char* csave, int* lsave,
                        int* isave, double* dsave, std::size_t task_length, std::size_t csave_length);

namespace {

// The corrections the method keeps: its picture of the curvature. More cost O(m·n) per iteration, far
// below a pass over the matrix, and help on ill-conditioned scenes (measured in bench/solve_bench.cpp).
constexpr int kMemory = 10;
// Both bounds on every free pixel.
constexpr int kBothBounds = 2;
// The method's own tests off: its stop is this solver's stopping test, and a point that no longer moves.
constexpr double kNoRelativeReduction = 0, kNoGradientTest = 0;
constexpr int kQuiet = -1;
constexpr std::size_t kTaskLength = 60;
// The objective counts as still once it falls by less than this fraction over kStillIterations iterations.
constexpr double kStillFraction = 1e-9;
constexpr int kStillIterations = 20;
// A channel is done once this many of its points in a row gained less than kStillPointFraction of its
// objective: near the optimum the rounding of the float images is of that order, and a line search in it
// takes many evaluations for nothing.
constexpr double kStillPointFraction = 1e-8;
constexpr int kStillPoints = 2;
// A channel whose line search fails starts afresh only if it gained more than this fraction of its
// objective since it last started and at its last point: the objective comes from float images, and a
// line search that fails on their rounding fails again (each failure costs up to 20 evaluations).
constexpr double kRestartGain = 1e-6;

void setTask(char* task, const char* text) {
  std::memset(task, ' ', kTaskLength);
  std::memcpy(task, text, std::strlen(text));
}

bool taskIs(const char* task, const char* start) { return std::strncmp(task, start, std::strlen(start)) == 0; }

double squaredNorm(const std::vector<float>& v, int c) {
  double sum = 0;
  for (std::size_t k = std::size_t(c); k < v.size(); k += 3) sum += double(v[k]) * double(v[k]);
  return sum;
}

}  // namespace

PatternSolver::PatternSolver(const SolveProblem& problem, const SolveSettings& settings)
    : problem_(problem), settings_(settings) {
  const std::size_t in = 3 * std::size_t(problem.n_in), out = 3 * std::size_t(problem.n_out);
  for (std::vector<float>* v : {&x_, &trial_, &masked_, &gradient_}) v->assign(in, 0.0f);
  for (std::vector<float>* v : {&out_x_, &out_trial_, &residual_}) v->assign(out, 0.0f);
  for (int i = 0; i < problem.n_in; ++i)
    if (problem.mask[i] != 0) free_.push_back(i);
}

void PatternSolver::relightPattern(const std::vector<float>& p, std::vector<float>* out) {
  // The same product as a pattern file's: the kept output is what relighting that file gives.
  for (int i = 0; i < problem_.n_in; ++i)
    for (int c = 0; c < 3; ++c) masked_[3 * i + c] = p[3 * i + c] * problem_.mask[i];
  relightSum(problem_.t, masked_.data(), out->data(), problem_.n_in, problem_.n_out);
  ++products_;
}

double PatternSolver::channelObjective(const std::vector<float>& p, const std::vector<float>& out,
                                       int c) const {
  double misfit = 0;
  for (int o = 0; o < problem_.n_out; ++o) {
    const double d = double(out[3 * o + c]) - double(problem_.target[3 * o + c]);
    misfit += d * d;
  }
  return 0.5 * misfit + 0.5 * problem_.lambda * squaredNorm(p, c);
}

void PatternSolver::evaluate() {
  relightPattern(trial_, &out_trial_);
  gradientsOfTrial();
}

void PatternSolver::gradientsOfTrial() {
  // The gradient diag(mask) Tᵀ (out(p) − t) + λ p of all three channels in one dual pass; a channel that
  // wants no values keeps its point, so its part of the passes is its own.
  for (int k = 0; k < 3 * problem_.n_out; ++k) residual_[k] = out_trial_[k] - problem_.target[k];
  dualSum(problem_.t, residual_.data(), gradient_.data(), problem_.n_in, problem_.n_out);
  ++products_;
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channel_[c];
    if (ch.state != Channel::State::kWantsValues) continue;
    ch.f = channelObjective(trial_, out_trial_, c);
    for (std::size_t j = 0; j < free_.size(); ++j) {
      const int i = free_[j];
      const double p = trial_[3 * i + c];
      ch.g[j] = (double(gradient_[3 * i + c]) * problem_.mask[i] + problem_.lambda * p) / ch.scale[j];
    }
    ch.state = Channel::State::kReady;
  }
}

void PatternSolver::startMethod(int c) {
  Channel& ch = channel_[c];
  for (std::size_t j = 0; j < free_.size(); ++j) {
    ch.x[j] = double(x_[3 * free_[j] + c]) * ch.scale[j];
    trial_[3 * free_[j] + c] = x_[3 * free_[j] + c];
  }
  for (int o = 0; o < problem_.n_out; ++o) out_trial_[3 * o + c] = out_x_[3 * o + c];
  ch.f = objective_[c];
  ch.g = ch.best_g;
  ch.best_at_start = objective_[c];
  ch.still_points = 0;
  ch.last_gain = HUGE_VAL;
  setTask(ch.task, "START");
  const int n = int(free_.size()), m = kMemory;
  setulb_(&n, &m, ch.x.data(), ch.lower.data(), ch.upper.data(), ch.bounds_kind.data(), &ch.f, ch.g.data(),
          &kNoRelativeReduction, &kNoGradientTest, ch.work.data(), ch.iwork.data(), ch.task, &kQuiet,
          ch.csave, ch.lsave, ch.isave, ch.dsave, kTaskLength, kTaskLength);
  // The start asks for the values at the point it was given, which are at hand.
  ch.state = taskIs(ch.task, "FG") ? Channel::State::kReady : Channel::State::kDone;
}

void PatternSolver::step(int c) {
  Channel& ch = channel_[c];
  const int n = int(free_.size()), m = kMemory;
  setulb_(&n, &m, ch.x.data(), ch.lower.data(), ch.upper.data(), ch.bounds_kind.data(), &ch.f, ch.g.data(),
          &kNoRelativeReduction, &kNoGradientTest, ch.work.data(), ch.iwork.data(), ch.task, &kQuiet,
          ch.csave, ch.lsave, ch.isave, ch.dsave, kTaskLength, kTaskLength);
  if (taskIs(ch.task, "FG")) {
    // The point is evaluated as the float pattern it becomes, so the method's values are the kept ones'.
    for (std::size_t j = 0; j < free_.size(); ++j) {
      const float p = std::clamp(float(ch.x[j] / ch.scale[j]), 0.0f, 1.0f);
      ch.x[j] = double(p) * ch.scale[j];
      trial_[3 * free_[j] + c] = p;
    }
    ch.state = Channel::State::kWantsValues;
  } else if (taskIs(ch.task, "NEW_X")) {
    reached_new_point_[c] = true;
    ch.last_gain = (objective_[c] - ch.f) / objective_[c];
    ch.still_points = ch.last_gain > kStillPointFraction ? 0 : ch.still_points + 1;
    if (ch.still_points >= kStillPoints) ch.state = Channel::State::kDone;
    if (ch.f <= objective_[c]) {
      objective_[c] = ch.f;
      ch.best_g = ch.g;
      for (int i : free_) x_[3 * i + c] = trial_[3 * i + c];
      for (int o = 0; o < problem_.n_out; ++o) out_x_[3 * o + c] = out_trial_[3 * o + c];
    }
  } else if (ch.best_at_start - objective_[c] > kRestartGain * ch.best_at_start &&
             ch.last_gain > kRestartGain) {
    // The line search found no further decrease (or the method ended): its memory may be what misleads
    // it, so it starts afresh from the best point, at no pass over the matrix, and goes on.
    startMethod(c);
  } else {
    // Nothing gained since the last start: this channel is as good as the method gets it.
    ch.state = Channel::State::kDone;
    reached_new_point_[c] = true;
  }
}

void PatternSolver::measureScales() {
  // √(mask² Σ_o T(i, o, c)² + λ): the square root of the objective's curvature along pixel i alone. In
  // these units the method's first picture of the curvature is far better than in the pattern's own, on
  // scenes whose pixels see very different amounts of the camera's view. One pass over the matrix.
  const long n_out = problem_.n_out, channels = T_channels, n = long(free_.size());
  for (Channel& ch : channel_) ch.scale.assign(free_.size(), 1.0);
#pragma omp parallel for schedule(static) num_threads(teamFor(n * n_out * channels, 1L << 18))
  for (long j = 0; j < n; ++j) {
    const long i = free_[std::size_t(j)];
    const float* row = problem_.t + i * n_out * channels;
    double sum[3] = {0, 0, 0};
    for (long o = 0; o < n_out; ++o)
      for (long c = 0; c < channels; ++c) sum[c] += double(row[o * channels + c]) * double(row[o * channels + c]);
    const double m = problem_.mask[i];
    for (int c = 0; c < 3; ++c) {
      const double curvature = m * m * sum[channels == 3 ? c : 0] + problem_.lambda;
      // A pixel nothing sees (and no λ) has no curvature to measure in: its own units serve.
      if (curvature > 0 && std::isfinite(curvature)) channel_[c].scale[std::size_t(j)] = std::sqrt(curvature);
    }
  }
}

bool PatternSolver::begin(const float* start, std::string* error) {
  target_norm_ = 0;
  for (int k = 0; k < 3 * problem_.n_out; ++k) {
    if (!std::isfinite(problem_.target[k])) {
      *error = "the target holds a value that is not finite at camera pixel " + std::to_string(k / 3);
      return false;
    }
    target_norm_ += double(problem_.target[k]) * double(problem_.target[k]);
  }
  target_norm_ = std::sqrt(target_norm_);
  for (int i = 0; i < problem_.n_in; ++i)
    for (int c = 0; c < 3; ++c) {
      const float s = start ? start[3 * i + c] : 0.0f;
      // NaN fails both comparisons and becomes 0; a pixel the mask turns off holds 0.
      x_[3 * i + c] = problem_.mask[i] == 0 || !(s > 0) ? 0.0f : std::min(s, 1.0f);
    }
  trial_ = x_;
  products_ = 0;
  if (stopAsked()) {
    error->clear();
    return false;
  }
  measureScales();
  if (stopAsked()) {
    error->clear();
    return false;
  }
  relightPattern(trial_, &out_trial_);
  if (stopAsked()) {
    error->clear();
    return false;
  }
  const std::size_t n = free_.size();
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channel_[c];
    ch.x.assign(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) ch.x[j] = double(x_[3 * free_[j] + c]) * ch.scale[j];
    ch.g.assign(n, 0.0);
    ch.lower.assign(n, 0.0);
    ch.upper = ch.scale;
    ch.bounds_kind.assign(n, kBothBounds);
    ch.work.assign((2 * kMemory + 5) * n + 11 * kMemory * kMemory + 8 * kMemory, 0.0);
    ch.iwork.assign(3 * n, 0);
    ch.state = Channel::State::kWantsValues;
  }
  gradientsOfTrial();
  out_x_ = out_trial_;
  for (int c = 0; c < 3; ++c) {
    Channel& ch = channel_[c];
    objective_[c] = ch.f;
    if (!std::isfinite(objective_[c])) {
      *error = "the relit image is not finite: the matrix or the mask holds values that are not";
      return false;
    }
    ch.best_g = ch.g;
    // A channel without a free pixel has nothing to solve.
    if (n > 0)
      startMethod(c);
    else
      ch.state = Channel::State::kDone;
  }
  iteration_ = 0;
  still_iterations_ = 0;
  return true;
}

void PatternSolver::iterate() {
  double total_before = 0, total_after = 0;
  for (int c = 0; c < 3; ++c) {
    total_before += objective_[c];
    reached_new_point_[c] = channel_[c].state == Channel::State::kDone;
  }
  for (;;) {
    bool wants_values = false;
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channel_[c];
      // A channel steps until it wants values or reaches its next point (or ends).
      while (!reached_new_point_[c] && ch.state == Channel::State::kReady) step(c);
      wants_values = wants_values || ch.state == Channel::State::kWantsValues;
    }
    if (!wants_values) break;
    if (stopAsked()) return;  // cut short: the next iterate() evaluates where this one stopped
    evaluate();
  }
  for (int c = 0; c < 3; ++c) total_after += objective_[c];
  ++iteration_;
  if (total_before - total_after > kStillFraction * total_before)
    still_iterations_ = 0;
  else
    ++still_iterations_;
}

SolveStop PatternSolver::finished() const {
  if (residual() <= settings_.tolerance) return SolveStop::kTolerance;
  if (iteration_ >= settings_.iterations) return SolveStop::kIterations;
  bool all_done = true;
  for (const Channel& ch : channel_) all_done = all_done && ch.state == Channel::State::kDone;
  if (all_done || still_iterations_ >= kStillIterations) return SolveStop::kStalled;
  return SolveStop::kRunning;
}
double PatternSolver::residual() const {
  double sum = 0;
  for (std::size_t k = 0; k < out_x_.size(); ++k) {
    const double d = double(out_x_[k]) - double(problem_.target[k]);
    sum += d * d;
  }
  return std::sqrt(sum) / (target_norm_ > 0 ? target_norm_ : 1.0);
}

double PatternSolver::objective(int c) const { return objective_[c]; }

const char* solveStopText(SolveStop stop) {
  switch (stop) {
    case SolveStop::kTolerance:
      return "reached the tolerance";
    case SolveStop::kIterations:
      return "after the most iterations";
    case SolveStop::kStalled:
      return "no longer falling";
    case SolveStop::kRunning:
      break;
  }
  return "stopped";
}

std::string solveStatusText(int iteration, double residual) {
  char text[64];
  std::snprintf(text, sizeof text, "iteration %d, residual %.3e", iteration, residual);
  return text;
}
