#include "views/solve_mode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "state/pattern_history.h"
#include "state/state.h"
#include "transport/messages.h"
#include "transport/relight.h"
#include "views/input_view.h"

std::vector<float> solve_target;

namespace {

SolveSettings solve_settings;
double solve_lambda = 0;
std::vector<float> start_target;  // --target, for the first entry
bool entered_before = false;

// The frame's copies: the pattern, the input it gives and its relit image, and the line shown.
std::vector<float> pattern, pattern_shown, output_shown;
bool have_solution = false;  // a run has put its pattern here since solve mode was entered
std::string status_line;
int shown_iteration = 0;  // the iteration of the run that the frame took last

// What the solver's thread hands the frame, under `published_lock`.
struct Published {
  std::vector<float> pattern, output;
  int iteration = 0;
  double residual = 0;
  bool done = false;
  SolveStop stop = SolveStop::kRunning;
  std::string error;
  unsigned version = 0;
};
std::mutex published_lock;
Published published;
unsigned shown_version = 0;

std::atomic<bool> stop_wanted{false};
std::thread worker;
bool active = false;

void publish(const PatternSolver& solver, bool done) {
  std::lock_guard<std::mutex> hold(published_lock);
  published.pattern = solver.pattern();
  published.output = solver.output();
  published.iteration = solver.iteration();
  published.residual = solver.residual();
  published.done = done;
  published.stop = solver.finished();
  ++published.version;
}

// A test's hold: the run's stop check of that number (from 1) waits until let go or a stop is asked for;
// 0 holds none.
std::mutex hold_lock;
std::condition_variable hold_changed;
int held_check_for_test = 0;
int stop_checks = 0;  // the stop checks this run's start made (a test's look inside)

bool stopAsked() {
  std::unique_lock<std::mutex> lock(hold_lock);
  const int check = ++stop_checks;
  hold_changed.wait(lock, [check] { return held_check_for_test != check || stop_wanted.load(); });
  return stop_wanted.load();
}

// The solver's thread: T and the mask are only read while it runs; the target and start are its own.
void runSolver(std::vector<float> target, std::vector<float> start) {
  PatternSolver solver({T, input_mask, target.data(), N_in, N_out, solve_lambda}, solve_settings);
  solver.setStopCheck(stopAsked);
  std::string error;
  if (!solver.begin(start.data(), &error)) {
    if (error.empty()) return;  // stopped before its first iteration: nothing to show
    std::lock_guard<std::mutex> hold(published_lock);
    published.error = error;
    published.done = true;
    ++published.version;
    return;
  }
  publish(solver, false);
  while (!stop_wanted.load() && solver.finished() == SolveStop::kRunning) {
    solver.iterate();
    publish(solver, false);
  }
  publish(solver, true);
}

// A run still going when the process ends (the window system's close) is stopped before its thread's
// object goes.
void stopAtExit() {
  {
    std::lock_guard<std::mutex> lock(hold_lock);
    stop_wanted = true;
  }
  hold_changed.notify_all();
  if (worker.joinable()) worker.join();
}

void showPattern() {
  pattern_shown.resize(pattern.size());
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) pattern_shown[3 * i + c] = pattern[3 * i + c] * input_mask[i];
}

}  // namespace

void setSolveSettings(const SolveSettings& settings, double lambda) {
  solve_settings = settings;
  solve_lambda = lambda;
}

void setStartTarget(const std::vector<float>& target) { start_target = target; }

bool toggleSolveMode() {
  if (mouse_down == 1 || dual_mode == 1) return false;
  stopSolve();
  relight_pending = 0;
  if (solve_mode == 1) {
    // The pattern found becomes the input, as one undo step; its relit output is the one shown.
    solve_mode = 0;
    if (!have_solution) return true;
    // The history keeps patterns before the mask, as painting does.
    std::vector<float> before(input_pattern, input_pattern + imageFloatsIn());
    setInputFromPattern(pattern.data());
    if (std::memcmp(before.data(), input_pattern, sizeof(float) * before.size()) != 0)
      pattern_history.record(before.data());
    relightWhole(currentCanvas());  // off the GL thread for a large matrix
    return true;
  }
  settleRelights();  // the target starts from the output: the exact one, not a relight still running
  solve_mode = 1;
  const std::vector<float> before = solve_target;
  if (!entered_before && !start_target.empty())
    solve_target = start_target;
  else
    solve_target.assign(output, output + imageFloatsOut());
  // The target painted last time is one undo step away.
  if (before.size() == solve_target.size() && before != solve_target) target_history.record(before.data());
  entered_before = true;
  // The run starts from the pattern before the mask that gives the current input.
  pattern.assign(std::size_t(imageFloatsIn()), 0.0f);
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = input_mask[i] == 0 ? 0.0f : input_pattern[3 * i + c];
      pattern[3 * i + c] = v > 0 ? std::min(v, 1.0f) : 0.0f;
    }
  showPattern();
  // Its own relit image, so what a save holds before any run also relights to the output saved. A start
  // within 0 .. 1 lights exactly the input, whose exact relight the output already is (settled above):
  // no whole relight on the GL thread then.
  if (std::equal(pattern_shown.begin(), pattern_shown.end(), input)) {
    output_shown.assign(output, output + imageFloatsOut());
  } else {
    output_shown.assign(std::size_t(imageFloatsOut()), 0.0f);
    relightSum(T, pattern_shown.data(), output_shown.data(), N_in, N_out);
  }
  have_solution = false;
  status_line = "paint the target, Enter solves";
  return true;
}

void startSolve() {
  if (solve_mode != 1) return;
  stopSolve();
  static bool stop_registered = false;
  if (!stop_registered) std::atexit(stopAtExit), stop_registered = true;
  {
    std::lock_guard<std::mutex> lock(hold_lock);
    stop_wanted = false;
    stop_checks = 0;
  }
  {
    std::lock_guard<std::mutex> hold(published_lock);
    published.error.clear();
    published.done = false;
  }
  active = true;
  shown_iteration = 0;
  worker = std::thread(runSolver, solve_target, pattern);
}

void stopSolve() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(hold_lock);
    stop_wanted = true;
  }
  hold_changed.notify_all();
  worker.join();
  pollSolve();  // the run's last iteration, published as it stopped
  active = false;
}

void holdSolverStartForTest(int check) {
  {
    std::lock_guard<std::mutex> lock(hold_lock);
    held_check_for_test = check;
  }
  hold_changed.notify_all();
}

int solverStopChecksForTest() {
  std::lock_guard<std::mutex> lock(hold_lock);
  return stop_checks;
}

void targetChanged() {
  // Strokes in progress change the target many times; the solve starts at their end.
  if (mouse_down == 1) return;
  if (live_solve == 1) startSolve();
}

void restoreTarget() { solve_target.assign(output, output + imageFloatsOut()); }

bool solveActive() { return active; }

double solveFractionDone() {
  if (solve_settings.iterations <= 0) return 0.0;
  return std::min(1.0, double(shown_iteration) / double(solve_settings.iterations));
}

bool solveHasNews() {
  std::lock_guard<std::mutex> hold(published_lock);
  return published.version != shown_version;
}

bool pollSolve() {
  Published taken;
  {
    std::lock_guard<std::mutex> hold(published_lock);
    if (published.version == shown_version) return false;
    shown_version = published.version;
    taken = published;
  }
  if (!taken.error.empty()) {
    status_line = "no solve: " + taken.error;
    reportLine("solve: " + taken.error);
  } else {
    pattern = taken.pattern;
    output_shown = taken.output;
    showPattern();
    have_solution = true;
    shown_iteration = taken.iteration;
    status_line = solveStatusText(taken.iteration, taken.residual);
  }
  if (taken.done) {
    if (worker.joinable()) worker.join();
    active = false;
    if (taken.error.empty()) {
      std::printf("solve: %s, %s\n", status_line.c_str(), solveStopText(taken.stop));
      std::fflush(stdout);
    }
  }
  return true;
}

const float* solveInputShown() { return pattern_shown.data(); }
const float* solveOutputShown() { return output_shown.data(); }
const float* solvePattern() { return pattern.data(); }
std::string solveStatusLine() { return status_line; }
