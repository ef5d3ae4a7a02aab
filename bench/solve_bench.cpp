// The pattern solver on a grey 32 x 24 -> 320 x 240 scene, against scipy.optimize.lsq_linear (bounds 0..1,
// the columns the mask turns off left out) on the same problem in the same run, through /usr/bin/python3:
// - a target it can reach (a pattern inside the bounds, relit): the solver runs until its relative residual
//   is within 2x of lsq_linear's, which it should reach in no more wall time;
// - a target out of reach (a pattern beyond both bounds, relit): the solver runs until its objective is
//   within 1e-4 of lsq_linear's optimum, against what 200 iterations of the projected gradient solver this
//   one replaced cost (200 relightings and 200 dual relightings, its two products per iteration).
// Each row reports the residual and objective reached beside the reference's, not only the time. Without
// scipy the reference rows are skipped with a line. Every run checks that the kept output is the
// relighting of the kept pattern bit for bit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.h"
#include "ltscene/scene.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/dual.h"
#include "transport/relight.h"
#include "transport/solve.h"

namespace {

// Times lsq_linear on each channel (the matrix converted before the clock starts) and prints the seconds,
// the relative residual over the three channels and the objective Σ_c ½ ‖A x_c − t_c‖².
const char* const kReferenceScript = R"python(
import sys, time
import numpy as np
from scipy.optimize import lsq_linear
folder = sys.argv[1]
t = np.load(folder + "/t.npy")          # (n_in, n_out), one grey value per entry
mask = np.load(folder + "/mask.npy")    # (n_in,)
target = np.load(folder + "/target.npy").astype(np.float64)  # (n_out, 3)
free = np.nonzero(mask != 0)[0]
a = (t[free].astype(np.float64) * mask[free, None].astype(np.float64)).T
seconds, misfit, objective = 0.0, 0.0, 0.0
for c in range(3):
    start = time.perf_counter()
    result = lsq_linear(a, target[:, c], bounds=(0.0, 1.0))
    seconds += time.perf_counter() - start
    r = a @ result.x - target[:, c]
    misfit += float(r @ r)
    objective += 0.5 * float(r @ r)
print("%.9g %.9g %.9g" % (seconds, np.sqrt(misfit) / np.linalg.norm(target), objective))
)python";

struct Reference {
  bool present = false;
  double seconds = 0, residual = 0, objective = 0;
};

std::string scratch_folder;
std::vector<float> reachable_target, beyond_target;

bool writeNpy(const std::string& path, const float* values, const std::string& shape, long count) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': " + shape + ", }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  const unsigned short length = static_cast<unsigned short>(header.size());
  out.write("\x93NUMPY\x01\x00", 8);
  out.write(reinterpret_cast<const char*>(&length), 2);
  out << header;
  out.write(reinterpret_cast<const char*>(values), std::streamsize(sizeof(float) * std::size_t(count)));
  return bool(out);
}

bool haveScipy() { return std::system("/usr/bin/python3 -c 'import numpy, scipy.optimize' 2>/dev/null") == 0; }

// lsq_linear on the loaded matrix and mask with this target.
Reference runReference(const std::vector<float>& target) {
  Reference ref;
  if (!haveScipy()) return ref;
  const std::string script = scratch_folder + "/reference.py";
  std::ofstream(script) << kReferenceScript;
  bool ok = writeNpy(scratch_folder + "/t.npy", T,
                     "(" + std::to_string(N_in) + ", " + std::to_string(N_out) + ")", long(N_in) * N_out) &&
            writeNpy(scratch_folder + "/mask.npy", input_mask, "(" + std::to_string(N_in) + ",)", N_in) &&
            writeNpy(scratch_folder + "/target.npy", target.data(), "(" + std::to_string(N_out) + ", 3)",
                     3L * N_out);
  FILE* run = ok ? popen(("/usr/bin/python3 '" + script + "' '" + scratch_folder + "'").c_str(), "r") : nullptr;
  if (run) {
    ref.present = std::fscanf(run, "%lf %lf %lf", &ref.seconds, &ref.residual, &ref.objective) == 3;
    ref.present = pclose(run) == 0 && ref.present;
  }
  return ref;
}

// A pattern of bars, different in each channel, of the two values given; relit, the target.
std::vector<float> relitBars(float low, float high) {
  std::vector<float> pattern(static_cast<std::size_t>(imageFloatsIn()));
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) pattern[3 * i + c] = (i / H_in + 2 * c) % 6 < 3 ? low : high;
  setInputFromPattern(pattern.data());
  getLout();
  return std::vector<float>(output, output + imageFloatsOut());
}

// The grey scene (the red channel's values, as ltscene's grey form writes them) in the viewer's layout.
void loadScene() {
  ltscene::SceneOptions options;
  options.sizes = bench::checkMode() ? ltscene::DataSetSizes{{8, 6}, {40, 30}}
                                     : ltscene::DataSetSizes{{32, 24}, {320, 240}};
  ltscene::SceneData scene;
  ltscene::computeScene(&scene, options);
  setGridSizes(options.sizes.input.w, options.sizes.input.h, options.sizes.output.w, options.sizes.output.h, 1);
  allocateBuffers();
  const long entries = options.sizes.entries();
  for (long n = 0; n < entries; ++n) T[n] = scene.T[0][std::size_t(n)];
  for (int k = 0; k < N_in; ++k) input_mask[k] = scene.mask[std::size_t(k)];
  reachable_target = relitBars(0.2f, 0.9f);
  beyond_target = relitBars(-0.3f, 1.4f);
}

double totalObjective(const PatternSolver& solver) {
  return solver.objective(0) + solver.objective(1) + solver.objective(2);
}

// Runs the solver until `done` says so or it stops; true when its output is its pattern relit.
template <class Done>
bool solveUntil(Done done, PatternSolver* solver) {
  std::string error;
  if (!solver->begin(nullptr, &error)) return false;
  while (!done(*solver) && solver->finished() == SolveStop::kRunning) solver->iterate();
  setInputFromPattern(solver->pattern().data());
  getLout();
  return std::memcmp(output, solver->output().data(), sizeof(float) * imageFloatsOut()) == 0;
}

SolveSettings untilStalled() {
  SolveSettings settings;
  settings.iterations = 5000;
  settings.tolerance = 0;
  return settings;
}

// The figures beside the time, and in the row's label the residual reached against the reference's.
void report(benchmark::State& state, const std::string& operation, const std::string& against,
            const PatternSolver& solver, const Reference& ref) {
  state.counters["residual"] = solver.residual();
  state.counters["iterations"] = solver.iteration();
  state.counters["products"] = double(solver.products());
  char reached[160];
  if (ref.present) {
    state.counters["ref_residual"] = ref.residual;
    state.counters["ref_seconds"] = ref.seconds;
    const int length = std::snprintf(reached, sizeof reached, ", residual %.3e beside lsq_linear's %.3e",
                                     solver.residual(), ref.residual);
    // Beside an optimum above zero, how far above it the objective ended.
    if (ref.residual > 1e-3) {
      state.counters["objective_gap"] = (totalObjective(solver) - ref.objective) / ref.objective;
      std::snprintf(reached + length, sizeof reached - std::size_t(length), ", objective %+.1e of its",
                    (totalObjective(solver) - ref.objective) / ref.objective);
    }
  } else {
    std::snprintf(reached, sizeof reached, ", residual %.3e (no scipy: no lsq_linear reference)",
                  solver.residual());
  }
  state.SetLabel(operation + reached + " vs " + against);
  std::printf("solver: %d iterations, %ld products, residual %.3e, objective %.9g\n", solver.iteration(),
              solver.products(), solver.residual(), totalObjective(solver));
  if (ref.present)
    std::printf("lsq_linear: %.3f s, residual %.3e, objective %.9g\n", ref.seconds, ref.residual,
                ref.objective);
}

void skippedReference(const char* row) {
  std::printf("solve_bench: /usr/bin/python3 has no scipy: the %s row runs without its lsq_linear reference\n",
              row);
}

// Reachable: to within 2x of lsq_linear's residual, timed against lsq_linear. Without scipy, to the
// default tolerance, timed alone.
void BM_SolveReachable(benchmark::State& state) {
  const Reference ref = runReference(reachable_target);
  if (!ref.present) skippedReference("reachable");
  SolveSettings settings = untilStalled();
  settings.tolerance = ref.present ? 2 * ref.residual : SolveSettings().tolerance;
  PatternSolver solver({T, input_mask, reachable_target.data(), N_in, N_out, 0.0}, settings);
  bool exact = true;
  bench::Timings mine;
  for (auto _ : state)
    state.SetIterationTime(mine.time([&] {
      exact = solveUntil([](const PatternSolver&) { return false; }, &solver) && exact;
    }));
  if (ref.present) {
    bench::reportComparison(state, "", mine.fastestMs(), ref.seconds * 1e3, bench::Ratio::kTimePerReference,
                            bench::atMost(1.0));
    report(state, "solver to 2x lsq_linear's residual, reachable target", "lsq_linear", solver, ref);
  } else {
    bench::reportTime(state, "", mine.fastestMs());
    report(state, "solver to the default tolerance, reachable target", "-", solver, ref);
  }
  bench::check(state, "solver output is its pattern relit (reachable)", exact);
  if (ref.present)
    bench::check(state, "solver within 2x of lsq_linear's residual (reachable)",
                 solver.residual() <= 2 * ref.residual || bench::checkMode());
}

// Out of reach: to within 1e-4 of lsq_linear's optimum (without scipy, to the solver's own stop), timed
// against what 200 iterations of the replaced solver's two products cost; then once more untimed to the
// solver's own stop, which must be at that optimum too.
void BM_SolveOutOfReach(benchmark::State& state) {
  const Reference ref = runReference(beyond_target);
  if (!ref.present) skippedReference("out-of-reach");
  PatternSolver solver({T, input_mask, beyond_target.data(), N_in, N_out, 0.0}, untilStalled());
  const auto at_optimum = [&ref](const PatternSolver& s) {
    return ref.present && totalObjective(s) <= ref.objective * (1 + 1e-4);
  };
  bool exact = true;
  std::vector<float> relit(static_cast<std::size_t>(imageFloatsOut()));
  std::vector<float> back(static_cast<std::size_t>(imageFloatsIn()));
  const auto pairs = [&] {
    for (int n = 0; n < 200; ++n) {
      relightSum(T, input, relit.data(), N_in, N_out);
      dualSum(T, relit.data(), back.data(), N_in, N_out);
    }
  };
  bench::timeAgainst(
      state, "", [&] { exact = solveUntil(at_optimum, &solver) && exact; }, pairs,
      bench::Ratio::kTimePerReference, bench::atMost(1.0));
  report(state,
         ref.present ? "solver to 1e-4 of lsq_linear's optimum, target out of reach"
                     : "solver to its own stop, target out of reach",
         "200 relight + dual pairs (the replaced solver's 200 iterations)", solver, ref);
  bench::check(state, "solver output is its pattern relit (out of reach)", exact);
  if (ref.present) {
    bench::check(state, "solver at lsq_linear's optimum within 1e-4 (out of reach)", at_optimum(solver));
    PatternSolver own(
        {T, input_mask, beyond_target.data(), N_in, N_out, 0.0}, untilStalled());
    bench::Timings to_stop;
    to_stop.time([&] { solveUntil([](const PatternSolver&) { return false; }, &own); });
    state.counters["own_stop_ms"] = to_stop.fastestMs();
    state.counters["own_stop_gap"] = (totalObjective(own) - ref.objective) / ref.objective;
    std::printf("to its own stop (%s): %d iterations, %.3f s, objective %+.2e of lsq_linear's\n",
                solveStopText(own.finished()), own.iteration(), to_stop.fastestMs() / 1e3,
                (totalObjective(own) - ref.objective) / ref.objective);
    bench::check(state, "solver's own stop at lsq_linear's optimum within 1e-4 (out of reach)",
                 at_optimum(own));
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  char folder[] = "/tmp/ltview-solve-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  scratch_folder = folder;
  loadScene();
  bench::add("BM_SolveReachable", BM_SolveReachable, 2);
  bench::add("BM_SolveOutOfReach", BM_SolveOutOfReach, 2);
  const int status = bench::runAll();
  releaseBuffers();
  std::system(("rm -rf '" + scratch_folder + "'").c_str());
  return status;
}
