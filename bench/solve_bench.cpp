// The pattern solver on the 64² scene: 200 iterations (the step estimate included) against 400 one-pass
// relightings in the same run, since an iteration is one relighting and one dual relighting. The target is
// the relit image of a known pattern, so the residual reached says how far 200 iterations get; the check
// is that the kept output is the relighting of the kept pattern bit for bit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "ltscene/scene.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight.h"
#include "transport/solve.h"

namespace {

// The timed run's iterations; check mode only checks the result, after a few.
int iterationsToRun() { return bench::checkMode() ? 20 : 200; }
std::vector<float> target;

// The scene's matrix in the viewer's layout, its mask, and a target the solver can reach: a pattern of
// bars of 0.2 and 0.9 relit.
void loadScene() {
  ltscene::SceneData scene;
  ltscene::computeScene(&scene);
  const long n_out = N_out;
#pragma omp parallel for schedule(static)
  for (long i = 0; i < N_in; ++i)
    for (long o = 0; o < n_out; ++o)
      for (int c = 0; c < 3; ++c) T[(i * n_out + o) * 3 + c] = scene.T[c][std::size_t(i * n_out + o)];
  for (int k = 0; k < N_in; ++k) input_mask[k] = scene.mask[std::size_t(k)];
  std::vector<float> pattern(static_cast<std::size_t>(imageFloatsIn()));
  for (int k = 0; k < imageFloatsIn(); ++k) pattern[std::size_t(k)] = (k / 3 / 64) % 8 < 4 ? 0.2f : 0.9f;
  setInputFromPattern(pattern.data());
  getLout();
  target.assign(output, output + imageFloatsOut());
}

void BM_SolveAgainstRelightings(benchmark::State& state) {
  SolveSettings settings;
  const int iterations = iterationsToRun();
  settings.iterations = iterations;
  settings.tolerance = 0;  // all 200 iterations run
  double residual = 0;
  bool exact = true;
  const auto solve = [&] {
    PatternSolver solver({T, input_mask, target.data(), N_in, N_out, 0.0}, settings);
    std::string error;
    if (!solver.begin(nullptr, &error)) {
      exact = false;
      return;
    }
    while (solver.finished() == SolveStop::kRunning) solver.iterate();
    residual = solver.residual();
    // The kept output is what relighting the kept pattern gives.
    setInputFromPattern(solver.pattern().data());
    getLout();
    exact = exact && solver.iteration() == iterations &&
            std::memcmp(output, solver.output().data(), sizeof(float) * imageFloatsOut()) == 0;
  };
  const auto relightings = [iterations] {
    for (int n = 0; n < 2 * iterations; ++n) getLout();
  };
  bench::timeAgainst(state, "solver, 200 iterations vs 400 relightings", solve, relightings,
                     bench::Ratio::kTimePerReference, bench::atMost(1.2));
  bench::check(state, "solver output is its pattern relit, after all its iterations", exact);
  state.counters["residual"] = residual;
  std::printf("residual after %d iterations: %.3e\n", iterations, residual);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  allocateBuffers();
  loadScene();
  bench::add("BM_SolveAgainstRelightings", BM_SolveAgainstRelightings, 3);
  const int status = bench::runAll();
  releaseBuffers();
  return status;
}
