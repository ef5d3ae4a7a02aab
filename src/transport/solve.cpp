#include "transport/solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "transport/dual.h"
#include "transport/relight.h"

namespace {

// The power iteration runs at least this many products and at most the second number, ending once the
// estimate of every channel changes by less than kPowerSettled between two of them.
constexpr int kPowerMin = 4, kPowerMax = 30;
constexpr double kPowerSettled = 1e-3;
// The power iteration approaches the largest singular value from below; the margin keeps the step short
// enough with an estimate a little low.
constexpr double kStepMargin = 1.1;
// A plain step (right after a restart) that raises the objective by more than this fraction is no rounding:
// the estimate was too low, and L doubles.
constexpr double kRiseBeyondRounding = 1e-3;
// The objective counts as still once it falls by less than this fraction over kStillIterations iterations.
constexpr double kStillFraction = 1e-9;
constexpr int kStillIterations = 20;

double squaredNorm(const std::vector<float>& v, int c) {
  double sum = 0;
  for (std::size_t k = std::size_t(c); k < v.size(); k += 3) sum += double(v[k]) * double(v[k]);
  return sum;
}

}  // namespace

PatternSolver::PatternSolver(const SolveProblem& problem, const SolveSettings& settings)
    : problem_(problem), settings_(settings) {
  const std::size_t in = 3 * std::size_t(problem.n_in), out = 3 * std::size_t(problem.n_out);
  for (std::vector<float>* v : {&x_, &previous_, &y_, &z_, &masked_, &gradient_}) v->assign(in, 0.0f);
  for (std::vector<float>* v : {&out_x_, &out_previous_, &out_y_, &out_z_, &residual_}) v->assign(out, 0.0f);
}

void PatternSolver::relightPattern(const std::vector<float>& p, std::vector<float>* out) {
  // The same product as a pattern file's: the kept output is what relighting that file gives.
  for (int i = 0; i < problem_.n_in; ++i)
    for (int c = 0; c < 3; ++c) masked_[3 * i + c] = p[3 * i + c] * problem_.mask[i];
  relightSum(problem_.t, masked_.data(), out->data(), problem_.n_in, problem_.n_out);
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

bool PatternSolver::estimateSteps() {
  // v ← diag(mask) Tᵀ T diag(mask) v, all three channels in each pass; ‖v_next‖ / ‖v‖ rises towards the
  // largest eigenvalue of that product, the largest singular value of T · diag(mask) squared.
  std::vector<float> v(x_.size(), 1.0f), relit(out_x_.size()), back(x_.size());
  double estimate[3] = {0, 0, 0};
  for (int pass = 0; pass < kPowerMax; ++pass) {
    if (stop_ && stop_()) return false;
    relightPattern(v, &relit);
    dualSum(problem_.t, relit.data(), back.data(), problem_.n_in, problem_.n_out);
    bool settled = pass + 1 >= kPowerMin;
    for (int c = 0; c < 3; ++c) {
      double before = 0, after = 0;
      for (int i = 0; i < problem_.n_in; ++i) {
        back[3 * i + c] *= problem_.mask[i];
        before += double(v[3 * i + c]) * double(v[3 * i + c]);
        after += double(back[3 * i + c]) * double(back[3 * i + c]);
      }
      const double next = before > 0 ? std::sqrt(after / before) : 0;
      if (!(std::fabs(next - estimate[c]) <= kPowerSettled * next)) settled = false;
      estimate[c] = next;
      const double scale = after > 0 ? 1 / std::sqrt(after) : 0;
      for (int i = 0; i < problem_.n_in; ++i) v[3 * i + c] = float(double(back[3 * i + c]) * scale);
    }
    if (settled) break;
  }
  for (int c = 0; c < 3; ++c) lipschitz_[c] = kStepMargin * estimate[c] + problem_.lambda;
  return true;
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
  if (stop_ && stop_()) {
    error->clear();
    return false;
  }
  relightPattern(x_, &out_x_);
  if (!estimateSteps()) {
    error->clear();
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    objective_[c] = channelObjective(x_, out_x_, c);
    momentum_[c] = 1;
    if (!std::isfinite(objective_[c]) || !std::isfinite(lipschitz_[c])) {
      *error = "the relit image is not finite: the matrix or the mask holds values that are not";
      return false;
    }
  }
  previous_ = y_ = x_;
  out_previous_ = out_y_ = out_x_;
  iteration_ = 0;
  still_iterations_ = 0;
  return true;
}

void PatternSolver::iterate() {
  const int n_in = problem_.n_in, n_out = problem_.n_out;
  // The gradient at y: diag(mask) Tᵀ (out(y) − t) + λ y, from one dual relighting.
  for (int k = 0; k < 3 * n_out; ++k) residual_[k] = out_y_[k] - problem_.target[k];
  dualSum(problem_.t, residual_.data(), gradient_.data(), n_in, n_out);
  for (int i = 0; i < n_in; ++i)
    for (int c = 0; c < 3; ++c) {
      const int k = 3 * i + c;
      const double g = double(gradient_[k]) * problem_.mask[i] + problem_.lambda * y_[k];
      // A channel that nothing lights (L = 0) has no gradient: its point only moves into the bounds.
      const double step = lipschitz_[c] > 0 ? double(y_[k]) - g / lipschitz_[c] : double(y_[k]);
      z_[k] = problem_.mask[i] == 0 || !(step > 0) ? 0.0f : float(std::min(step, 1.0));
    }
  relightPattern(z_, &out_z_);

  double total_before = 0, total_after = 0;
  for (int c = 0; c < 3; ++c) {
    const double fz = channelObjective(z_, out_z_, c), fx = objective_[c];
    total_before += fx;
    const bool plain_step = momentum_[c] == 1;
    const bool accept = fz <= fx;
    double next_momentum = (1 + std::sqrt(1 + 4 * momentum_[c] * momentum_[c])) / 2;
    const double onward = (momentum_[c] - 1) / next_momentum;
    for (int k = c; k < 3 * n_in; k += 3) previous_[k] = x_[k];
    for (int k = c; k < 3 * n_out; k += 3) out_previous_[k] = out_x_[k];
    if (accept) {
      objective_[c] = fz;
      for (int k = c; k < 3 * n_in; k += 3) x_[k] = z_[k];
      for (int k = c; k < 3 * n_out; k += 3) out_x_[k] = out_z_[k];
      // y = x_new + ((t_k − 1) / t_k+1)(x_new − x_old), x_new = z; the relit y follows from the relit
      // points, as relighting is linear, so it costs no pass over the matrix.
      for (int k = c; k < 3 * n_in; k += 3)
        y_[k] = float(double(x_[k]) + onward * (double(x_[k]) - double(previous_[k])));
      for (int k = c; k < 3 * n_out; k += 3)
        out_y_[k] = float(double(out_x_[k]) + onward * (double(out_x_[k]) - double(out_previous_[k])));
    } else {
      // Refused: start the acceleration again from the best point with a plain step. A plain step that
      // raised F clearly means the step was too long.
      if (plain_step && fz > fx * (1 + kRiseBeyondRounding)) lipschitz_[c] *= 2;
      next_momentum = 1;
      for (int k = c; k < 3 * n_in; k += 3) y_[k] = x_[k];
      for (int k = c; k < 3 * n_out; k += 3) out_y_[k] = out_x_[k];
    }
    momentum_[c] = next_momentum;
    total_after += objective_[c];
  }
  ++iteration_;
  if (total_before - total_after > kStillFraction * total_before)
    still_iterations_ = 0;
  else
    ++still_iterations_;
}

SolveStop PatternSolver::finished() const {
  if (residual() <= settings_.tolerance) return SolveStop::kTolerance;
  if (iteration_ >= settings_.iterations) return SolveStop::kIterations;
  if (still_iterations_ >= kStillIterations) return SolveStop::kStalled;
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
