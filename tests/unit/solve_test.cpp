// The pattern solver on small matrices, against references worked out here another way: the relit image of
// a known pattern, and a bounded least-squares solve by exact coordinate descent on the dense normal
// equations in double precision.
#include "transport/solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A small scene: non-negative matrix values with a strong diagonal-like part, so the matrix has full
// column rank and a known pattern is the one answer; the mask has zeros, a half and ones.
struct Scene {
  int n_in, n_out;
  std::vector<float> t, mask;
};

Scene makeScene(int n_in, int n_out, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 0.05f);
  Scene s{n_in, n_out, std::vector<float>(3 * std::size_t(n_in) * n_out), std::vector<float>(n_in, 1.0f)};
  for (int i = 0; i < n_in; ++i)
    for (int o = 0; o < n_out; ++o)
      for (int c = 0; c < 3; ++c) {
        float v = value(random);
        if (o % n_in == i) v += 0.3f + 0.1f * c;  // each input pixel lights its own camera pixels most
        s.t[(std::size_t(i) * n_out + o) * 3 + c] = v;
      }
  s.mask[1] = 0.0f;
  s.mask[n_in - 2] = 0.0f;
  s.mask[2] = 0.5f;
  return s;
}

// The relit image of pattern p, as the plain loop of the relighting sums it: p times the mask, then the
// products added over input pixels in increasing order, each rounded to float.
std::vector<float> relightPlain(const Scene& s, const std::vector<float>& p) {
  std::vector<float> out(3 * std::size_t(s.n_out), 0.0f);
  for (int i = 0; i < s.n_in; ++i)
    for (int o = 0; o < s.n_out; ++o)
      for (int c = 0; c < 3; ++c)
        out[3 * o + c] =
            out[3 * o + c] + s.t[(std::size_t(i) * s.n_out + o) * 3 + c] * (p[3 * i + c] * s.mask[i]);
  return out;
}

// F_c(p) in double, straight from the definition.
double objectiveOf(const Scene& s, const std::vector<double>& p, const std::vector<float>& target, int c,
                   double lambda) {
  double f = 0;
  for (int o = 0; o < s.n_out; ++o) {
    double relit = 0;
    for (int i = 0; i < s.n_in; ++i)
      relit += double(s.t[(std::size_t(i) * s.n_out + o) * 3 + c]) * s.mask[i] * p[i];
    f += (relit - target[3 * o + c]) * (relit - target[3 * o + c]);
  }
  double norm = 0;
  for (double v : p) norm += v * v;
  return 0.5 * f + 0.5 * lambda * norm;
}

// The bounded least-squares answer of channel c by coordinate descent: each sweep sets every free
// coordinate to its exact minimiser given the others, clipped to [0, 1]; the mask's zeros stay 0.
std::vector<double> boundedLeastSquares(const Scene& s, const std::vector<float>& target, int c,
                                        double lambda) {
  const int n = s.n_in;
  std::vector<double> gram(std::size_t(n) * n, 0.0), rhs(n, 0.0), p(n, 0.0);
  const auto a = [&](int o, int i) {
    return double(s.t[(std::size_t(i) * s.n_out + o) * 3 + c]) * s.mask[i];
  };
  for (int i = 0; i < n; ++i)
    for (int o = 0; o < s.n_out; ++o) {
      rhs[i] += a(o, i) * target[3 * o + c];
      for (int j = 0; j < n; ++j) gram[std::size_t(i) * n + j] += a(o, i) * a(o, j);
    }
  for (int sweep = 0; sweep < 20000; ++sweep)
    for (int i = 0; i < n; ++i) {
      if (s.mask[i] == 0) continue;
      double rest = rhs[i];
      for (int j = 0; j < n; ++j)
        if (j != i) rest -= gram[std::size_t(i) * n + j] * p[j];
      p[i] = std::clamp(rest / (gram[std::size_t(i) * n + i] + lambda), 0.0, 1.0);
    }
  return p;
}

std::vector<double> channelOf(const std::vector<float>& p, int c) {
  std::vector<double> v;
  for (std::size_t k = std::size_t(c); k < p.size(); k += 3) v.push_back(p[k]);
  return v;
}

// Runs the solver to its stop, keeping F_c after begin and after every iteration.
void runToStop(PatternSolver* solver, std::vector<double> objectives[3]) {
  for (int c = 0; c < 3; ++c) objectives[c].push_back(solver->objective(c));
  while (solver->finished() == SolveStop::kRunning) {
    solver->iterate();
    for (int c = 0; c < 3; ++c) objectives[c].push_back(solver->objective(c));
  }
}

// --- Targets within and beyond reach ----------------------------------------------------------------------

// How a test target is made from the scene.
enum class TargetKind { kReachable, kBrighterThanAllOnes, kRandom };
struct Case {
  const char* name;
  TargetKind kind;
  double lambda;
};

std::vector<float> knownPattern(const Scene& s) {
  std::vector<float> p(3 * std::size_t(s.n_in));
  for (int i = 0; i < s.n_in; ++i)
    for (int c = 0; c < 3; ++c)
      p[3 * i + c] = s.mask[i] == 0 ? 0.0f : 0.1f + 0.8f * float((7 * i + 3 * c) % 11) / 10.0f;
  return p;
}

std::vector<float> makeTarget(const Scene& s, TargetKind kind) {
  if (kind == TargetKind::kReachable) return relightPlain(s, knownPattern(s));
  if (kind == TargetKind::kBrighterThanAllOnes) {
    std::vector<float> t = relightPlain(s, std::vector<float>(3 * std::size_t(s.n_in), 1.0f));
    for (float& v : t) v *= 1.5f;
    return t;
  }
  std::mt19937 random(77);
  std::uniform_real_distribution<float> value(-0.2f, 0.8f);
  std::vector<float> t(3 * std::size_t(s.n_out));
  for (float& v : t) v = value(random);
  return t;
}

class Solve : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Solve, ReachesTheReferenceWithinTheBounds) {
  const Case k = GetParam();
  const Scene s = makeScene(10, 24, 5);
  const std::vector<float> target = makeTarget(s, k.kind);
  SolveProblem problem{s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, k.lambda};
  SolveSettings settings;
  settings.iterations = 3000;
  settings.tolerance = k.kind == TargetKind::kReachable ? 1e-6 : 0;
  PatternSolver solver(problem, settings);
  std::string error;
  ASSERT_TRUE(solver.begin(nullptr, &error)) << error;
  std::vector<double> objectives[3];
  runToStop(&solver, objectives);
  const std::vector<float>& p = solver.pattern();

  // Inside the bounds, and exactly 0 wherever the mask is.
  int at_lower = 0, at_upper = 0;
  for (int i = 0; i < s.n_in; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(p[3 * i + c], 0.0f);
      EXPECT_LE(p[3 * i + c], 1.0f);
      if (s.mask[i] == 0) {
        EXPECT_EQ(p[3 * i + c], 0.0f) << "pixel " << i;
      } else {
        at_lower += p[3 * i + c] == 0.0f;
        at_upper += p[3 * i + c] == 1.0f;
      }
    }
  // The random target holds the answer against both bounds somewhere.
  if (k.kind == TargetKind::kRandom && k.lambda == 0) {
    EXPECT_GT(at_lower, 0);
    EXPECT_GT(at_upper, 0);
  }
  // The kept output is the relit kept pattern, bit for bit.
  const std::vector<float> relit = relightPlain(s, p);
  EXPECT_EQ(std::memcmp(relit.data(), solver.output().data(), sizeof(float) * relit.size()), 0);

  for (int c = 0; c < 3; ++c) {
    // Never a rise, from the first iteration to the last.
    for (std::size_t n = 1; n < objectives[c].size(); ++n)
      ASSERT_LE(objectives[c][n], objectives[c][n - 1]) << "channel " << c << ", iteration " << n;
    const std::vector<double> reference = boundedLeastSquares(s, target, c, k.lambda);
    const double best = objectiveOf(s, reference, target, c, k.lambda);
    const double reached = objectiveOf(s, channelOf(p, c), target, c, k.lambda);
    EXPECT_LE(std::fabs(reached - best), 1e-4 * best + 1e-12) << "channel " << c;
  }

  if (k.kind == TargetKind::kReachable) {
    EXPECT_LT(solver.residual(), 1e-5);
    const std::vector<float> known = knownPattern(s);
    for (std::size_t n = 0; n < p.size(); ++n) EXPECT_NEAR(p[n], known[n], 1e-3) << "float " << n;
  }
  if (k.kind == TargetKind::kBrighterThanAllOnes) {
    // Out of reach: every pixel the mask lets through ends at the upper bound.
    for (int i = 0; i < s.n_in; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * i + c], s.mask[i] == 0 ? 0.0f : 1.0f) << "pixel " << i;
    EXPECT_GT(solver.residual(), 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Solve,
    ::testing::Values(Case{"reachable", TargetKind::kReachable, 0.0},
                      Case{"brighter_than_all_ones", TargetKind::kBrighterThanAllOnes, 0.0},
                      Case{"random_both_bounds", TargetKind::kRandom, 0.0},
                      Case{"random_with_lambda", TargetKind::kRandom, 0.05}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Lambda and the bounds on a diagonal matrix ----------------------------------------------------------

// With T diagonal every pixel is its own problem, ½ (a p − t)² + ½ λ p² with a = T(i, i) · mask(i), whose
// minimiser over [0, 1] is the clipped a t / (a² + λ): targets beyond either bound leave pixels at 0 and 1.
TEST(SolveLambda, MeetsTheClosedFormOnADiagonalMatrix) {
  // The objective comes from float images, whose rounding hides a change of ½ (a² + λ) δp² below about
  // 1e-9: p is known to a few 1e-5.
  const double kNearTheMinimiser = 1e-4;
  const int n = 8;
  std::vector<float> t(3 * std::size_t(n) * n, 0.0f), mask(n, 1.0f), target(3 * std::size_t(n));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      t[(std::size_t(i) * n + i) * 3 + c] = 0.3f + 0.1f * float(i) + 0.05f * float(c);
      target[3 * i + c] = -0.3f + 0.2f * float((3 * i + c) % 9);  // from −0.3 to 1.3
    }
  mask[2] = 0.0f;
  mask[5] = 0.5f;
  for (const double lambda : {0.0, 0.1, 2.0}) {
    SCOPED_TRACE("lambda " + std::to_string(lambda));
    PatternSolver solver({t.data(), mask.data(), target.data(), n, n, lambda}, {200, 0.0});
    std::string error;
    ASSERT_TRUE(solver.begin(nullptr, &error)) << error;
    while (solver.finished() == SolveStop::kRunning) solver.iterate();
    EXPECT_LT(solver.iteration(), 200) << "a separable problem takes the method a few iterations";
    int at_lower = 0, at_upper = 0;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) {
        const double a = double(t[(std::size_t(i) * n + i) * 3 + c]) * mask[i];
        const double want = mask[i] == 0 ? 0.0 : std::clamp(a * target[3 * i + c] / (a * a + lambda), 0.0, 1.0);
        at_lower += want == 0.0 && mask[i] != 0;
        at_upper += want == 1.0;
        EXPECT_NEAR(solver.pattern()[3 * i + c], want, kNearTheMinimiser) << "pixel " << i << ", channel " << c;
      }
    EXPECT_GT(at_lower, 0);
    if (lambda < 1) {
      EXPECT_GT(at_upper, 0);
    }
  }
}

// --- The cost of an iteration ----------------------------------------------------------------------------

// The start is one relighting and one dual relighting; every iteration is at least one more pair, and a
// line search's extra steps are whole pairs too.
TEST(SolveCost, AnIterationIsOneOrMorePairsOfProducts) {
  const Scene s = makeScene(10, 24, 5);
  const std::vector<float> target = makeTarget(s, TargetKind::kRandom);
  PatternSolver solver({s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0}, {60, 0.0});
  std::string error;
  ASSERT_TRUE(solver.begin(nullptr, &error)) << error;
  EXPECT_EQ(solver.products(), 2);
  long more_than_one_pair = 0;
  while (solver.finished() == SolveStop::kRunning) {
    const long before = solver.products();
    solver.iterate();
    const long taken = solver.products() - before;
    EXPECT_EQ(taken % 2, 0) << "iteration " << solver.iteration();
    EXPECT_GE(taken, 2) << "iteration " << solver.iteration();
    more_than_one_pair += taken > 2;
  }
  // The first step's length is a guess, which a line search mends.
  EXPECT_GT(more_than_one_pair, 0);
}

// A stop asked for in the middle of an iteration leaves the best point so far; going on afterwards takes
// the very steps an uncut run takes.
TEST(SolveCost, AnIterationCutShortGoesOnWhereItStopped) {
  const Scene s = makeScene(10, 24, 5);
  const std::vector<float> target = makeTarget(s, TargetKind::kRandom);
  const SolveProblem problem{s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0};
  PatternSolver uncut(problem, {25, 0.0});
  std::string error;
  ASSERT_TRUE(uncut.begin(nullptr, &error)) << error;
  while (uncut.finished() == SolveStop::kRunning) uncut.iterate();

  PatternSolver cut(problem, {25, 0.0});
  int checks = 0, cuts = 0;
  bool stop_now = false;
  cut.setStopCheck([&] { return ++checks > 2 && stop_now; });
  ASSERT_TRUE(cut.begin(nullptr, &error)) << error;
  while (cut.finished() == SolveStop::kRunning) {
    const int iteration = cut.iteration();
    const std::vector<float> before = cut.pattern();
    stop_now = checks % 2 == 0;  // every other check stops
    cut.iterate();
    if (cut.iteration() == iteration) {
      ++cuts;
      EXPECT_EQ(cut.pattern(), before) << "a cut iteration keeps the best point";
    }
    stop_now = false;
  }
  EXPECT_GT(cuts, 0);
  EXPECT_EQ(cut.iteration(), uncut.iteration());
  EXPECT_EQ(std::memcmp(cut.pattern().data(), uncut.pattern().data(), sizeof(float) * cut.pattern().size()), 0);
  EXPECT_EQ(std::memcmp(cut.output().data(), uncut.output().data(), sizeof(float) * cut.output().size()), 0);
}

// --- Starts and stops
// ---------------------------------------------------------------------------------------

TEST(SolveStop, StopsAtTheToleranceAndTheIterationCount) {
  const Scene s = makeScene(10, 24, 5);
  const std::vector<float> target = relightPlain(s, knownPattern(s));
  SolveProblem problem{s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0};
  std::string error;
  {
    PatternSolver solver(problem, {7, 0.0});
    ASSERT_TRUE(solver.begin(nullptr, &error));
    while (solver.finished() == SolveStop::kRunning) solver.iterate();
    EXPECT_EQ(solver.finished(), SolveStop::kIterations);
    EXPECT_EQ(solver.iteration(), 7);
  }
  {
    PatternSolver solver(problem, {100000, 1e-2});
    ASSERT_TRUE(solver.begin(nullptr, &error));
    int iterations = 0;
    while (solver.finished() == SolveStop::kRunning) solver.iterate(), ++iterations;
    EXPECT_EQ(solver.finished(), SolveStop::kTolerance);
    EXPECT_LE(solver.residual(), 1e-2);
    EXPECT_GT(iterations, 0);
    EXPECT_LT(iterations, 100000);
  }
  {
    // Started at the answer, it has nothing to do.
    PatternSolver solver(problem, {100, 1e-5});
    ASSERT_TRUE(solver.begin(knownPattern(s).data(), &error));
    EXPECT_EQ(solver.finished(), SolveStop::kTolerance);
    EXPECT_EQ(solver.iteration(), 0);
  }
}

TEST(SolveStop, AStartOutsideTheBoundsIsBroughtIn) {
  const Scene s = makeScene(6, 9, 3);
  const std::vector<float> target(3 * std::size_t(s.n_out), 0.2f);
  PatternSolver solver({s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0}, {0, 0.0});
  std::vector<float> start(3 * std::size_t(s.n_in), 2.0f);
  start[0] = -1.0f, start[4] = std::nanf("");
  std::string error;
  ASSERT_TRUE(solver.begin(start.data(), &error));
  for (int i = 0; i < s.n_in; ++i)
    for (int c = 0; c < 3; ++c) {
      const int k = 3 * i + c;
      const float want = s.mask[i] == 0 || k == 0 || k == 4 ? 0.0f : 1.0f;
      EXPECT_EQ(solver.pattern()[k], want) << "float " << k;
    }
}

TEST(SolveStop, AZeroTargetIsMetByTheDarkPattern) {
  const Scene s = makeScene(6, 9, 3);
  const std::vector<float> target(3 * std::size_t(s.n_out), 0.0f);
  PatternSolver solver({s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0}, {50, 1e-6});
  std::string error;
  ASSERT_TRUE(solver.begin(std::vector<float>(3 * std::size_t(s.n_in), 0.7f).data(), &error));
  while (solver.finished() == SolveStop::kRunning) solver.iterate();
  // ‖t‖ = 0: the residual is the absolute ‖out(p)‖, which only p = 0 brings to 0.
  EXPECT_EQ(solver.finished(), SolveStop::kTolerance);
  EXPECT_LE(solver.residual(), 1e-6);
}

TEST(SolveStop, RefusesValuesThatAreNotFinite) {
  Scene s = makeScene(6, 9, 3);
  std::vector<float> target(3 * std::size_t(s.n_out), 0.2f);
  std::string error;
  target[7] = std::nanf("");
  PatternSolver bad_target({s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0}, SolveSettings());
  EXPECT_FALSE(bad_target.begin(nullptr, &error));
  EXPECT_NE(error.find("camera pixel 2"), std::string::npos) << error;
  target[7] = 0.2f;
  s.t[40] = INFINITY;
  PatternSolver bad_matrix({s.t.data(), s.mask.data(), target.data(), s.n_in, s.n_out, 0.0}, SolveSettings());
  EXPECT_FALSE(bad_matrix.begin(nullptr, &error));
  EXPECT_NE(error.find("not finite"), std::string::npos) << error;
}

TEST(SolveStatus, OneLineWithIterationAndResidual) {
  EXPECT_EQ(solveStatusText(37, 0.0012346), "iteration 37, residual 1.235e-03");
  EXPECT_EQ(solveStatusText(0, 0), "iteration 0, residual 0.000e+00");
}

// Each way a run ends, as the solver reaches it and as the status line says it: a target out of reach
// with no tolerance ends once nothing falls any more, well before a cap it need not reach.
TEST(SolveStatus, EachStopReachedAndSaid) {
  const Scene s = makeScene(10, 24, 5);
  const std::vector<float> reachable = makeTarget(s, TargetKind::kReachable);
  const std::vector<float> beyond = makeTarget(s, TargetKind::kRandom);
  struct StopCase {
    const std::vector<float>* target;
    SolveSettings settings;
    SolveStop stop;
    const char* text;
  };
  const StopCase cases[] = {
      {&reachable, {100000, 1e-4}, SolveStop::kTolerance, "reached the tolerance"},
      {&reachable, {3, 0.0}, SolveStop::kIterations, "after the most iterations"},
      {&beyond, {100000, 0.0}, SolveStop::kStalled, "no longer falling"},
  };
  for (const StopCase& k : cases) {
    SCOPED_TRACE(k.text);
    PatternSolver solver({s.t.data(), s.mask.data(), k.target->data(), s.n_in, s.n_out, 0.0}, k.settings);
    std::string error;
    ASSERT_TRUE(solver.begin(nullptr, &error)) << error;
    while (solver.finished() == SolveStop::kRunning && solver.iteration() < 100000) solver.iterate();
    EXPECT_EQ(solver.finished(), k.stop);
    EXPECT_STREQ(solveStopText(solver.finished()), k.text);
    if (k.stop == SolveStop::kStalled) {
      EXPECT_LT(solver.iteration(), 1000);
      EXPECT_GT(solver.residual(), 0.1);
    }
  }
  EXPECT_STREQ(solveStopText(SolveStop::kRunning), "stopped");
}
