// Solve mode in the views: the output view paints the target, the solver runs beside the frames, and
// leaving applies the pattern found as one undo step.
#include "views/solve_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "state/pattern_history.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"
#include "views/output_view.h"
#include "views/view_draw.h"

namespace {

constexpr int kLeft = 0, kRight = 2, kDown = 0, kUp = 1;
constexpr int kSide = 8;
// Projector pixel p lights camera pixel p alone, at full strength in red, half in green, a quarter in blue:
// out(p)(o, c) = w(c) · p(o, c) · mask(o), exact in float.
constexpr float kWeight[3] = {1.0f, 0.5f, 0.25f};
// The cell under a small view's centre pixel (77, 77) of an 8 × 8 grid: column 4, row 3.
constexpr int kCentre = 4 * kSide + 3;

std::vector<float> copyOf(const float* image, int floats) {
  return std::vector<float>(image, image + floats);
}
bool holds(const float* image, const std::vector<float>& want) {
  return std::equal(want.begin(), want.end(), image);
}

// Takes what the solver publishes until its run has ended, as the frames do.
void waitForRun() {
  for (int turn = 0; turn < 20000 && solveActive(); ++turn) {
    if (!pollSolve()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(solveActive()) << "the run did not end";
}

class SolveMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setGridSizes(kSide, kSide, kSide, kSide);
    allocateBuffers();
    std::fill(T, T + matrixFloats(), 0.0f);
    for (long i = 0; i < N_in; ++i)
      for (int c = 0; c < 3; ++c) T[(i * N_out + i) * 3 + c] = kWeight[c];
  }
  static void TearDownTestSuite() { releaseBuffers(); }
  void SetUp() override {
    resetViewerState();
    // A mask with holes and a half, the input from it, relit.
    for (int p = 0; p < N_in; ++p) input_mask[p] = p % 7 == 1 ? 0.0f : p % 5 == 2 ? 0.5f : 1.0f;
    init_input();
    getLout();
    pattern_history.clear();
    target_history.clear();
    setSolveSettings({2000, 1e-6}, 0.0);
    square_brush = 1, light_radius = 0.5f;  // one cell
    current_light_color[0] = 0.5f, current_light_color[1] = 0.25f, current_light_color[2] = 0.125f;
  }
  void TearDown() override {
    stopSolve();
    if (solve_mode == 1) toggleSolveMode();
  }
  static void stroke(void (*mouse)(int, int, int, int), int button = kLeft) {
    mouse(button, kDown, 77, 77);
    mouse(button, kUp, 77, 77);
  }
};

TEST_F(SolveMode, EntersWithTheRelitOutputAsTargetAndChangesNoPicture) {
  const std::vector<float> input_before = copyOf(input, imageFloatsIn());
  const std::vector<float> output_before = copyOf(output, imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  EXPECT_EQ(solve_mode, 1);
  EXPECT_TRUE(holds(solve_target.data(), output_before));
  // The views: the pattern times the mask is the input, the target and the main view's result the output.
  EXPECT_TRUE(holds(shownInputImage(), input_before));
  EXPECT_TRUE(holds(shownOutputImage(), output_before));
  EXPECT_TRUE(holds(shownResultImage(), output_before));
  EXPECT_EQ(solveStatusLine(), "paint the target, Enter solves");
}

TEST_F(SolveMode, APatternAboveOneEntersBroughtIntoTheBoundsWithItsOwnRelitImage) {
  // A --pattern file may hold values above 1: the run starts from them cut to 1, and the result shown
  // is the relight of that start, not the output of the brighter input.
  std::vector<float> bright(std::size_t(imageFloatsIn()), 0.5f);
  for (int k = 0; k < imageFloatsIn(); k += 4) bright[k] = 2.0f;
  setInputFromPattern(bright.data());
  getLout();
  const std::vector<float> output_before = copyOf(output, imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  std::vector<float> start(imageFloatsIn(), 0.0f), relit(imageFloatsOut(), 0.0f);
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c)
      start[3 * i + c] = input_mask[i] == 0 ? 0.0f : std::min(bright[3 * i + c], 1.0f) * input_mask[i];
  relightSum(T, start.data(), relit.data(), N_in, N_out);
  EXPECT_TRUE(holds(solveInputShown(), start));
  EXPECT_TRUE(holds(solveOutputShown(), relit));
  EXPECT_FALSE(holds(solveOutputShown(), output_before));
  EXPECT_TRUE(holds(solve_target.data(), output_before)) << "the target is still the output as it was";
}

TEST_F(SolveMode, AStrokePaintsTheTargetAndEnterFindsThePattern) {
  const std::vector<float> input_before = copyOf(input, imageFloatsIn());
  const std::vector<float> output_before = copyOf(output, imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  stroke(processMouse2);  // the input view paints nothing in solve mode
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_TRUE(holds(output, output_before));
  EXPECT_EQ(solve_target[3 * kCentre], 0.5f);
  EXPECT_EQ(solve_target[3 * kCentre + 2], 0.125f);
  EXPECT_FALSE(solveActive()) << "live solve is off: the stroke waits for Enter";

  startSolve();
  waitForRun();
  // Each camera pixel has its own projector pixel: p = t / (w · mask), inside the bounds, 0 in the holes.
  const float* p = solvePattern();
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) {
      const float want =
          input_mask[i] == 0 ? 0.0f : std::min(1.0f, solve_target[3 * i + c] / (kWeight[c] * input_mask[i]));
      ASSERT_NEAR(p[3 * i + c], want, 1e-5) << "pixel " << i << " channel " << c;
      if (input_mask[i] == 0) {
        ASSERT_EQ(p[3 * i + c], 0.0f);
      }
      // The views show the pattern times the mask and its relit image, exactly as relighting gives it.
      ASSERT_EQ(shownInputImage()[3 * i + c], p[3 * i + c] * input_mask[i]);
      ASSERT_EQ(shownResultImage()[3 * i + c], kWeight[c] * (p[3 * i + c] * input_mask[i]));
    }
  EXPECT_EQ(solveStatusLine().rfind("iteration ", 0), 0u) << solveStatusLine();
  EXPECT_TRUE(holds(input, input_before)) << "the input waits until solve mode is left";
}

TEST_F(SolveMode, LeavingAppliesThePatternAsOneUndoStep) {
  const std::vector<float> input_before = copyOf(input, imageFloatsIn());
  const std::vector<float> output_before = copyOf(output, imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  startSolve();
  waitForRun();
  const std::vector<float> shown_input = copyOf(solveInputShown(), imageFloatsIn());
  const std::vector<float> result = copyOf(solveOutputShown(), imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  EXPECT_EQ(solve_mode, 0);
  EXPECT_TRUE(holds(input, shown_input));
  EXPECT_TRUE(holds(output, result)) << "the relit input is the solver's output bit for bit";
  ASSERT_TRUE(undoPatternChange());
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_TRUE(holds(output, output_before));
}

TEST_F(SolveMode, LeavingRelightsOffTheGlThreadToTheSolversOutput) {
  setWholeRelightOffThreadForTest(1);  // as for a matrix too large for a frame
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  startSolve();
  waitForRun();
  const std::vector<float> result = copyOf(solveOutputShown(), imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  EXPECT_TRUE(wholeRelightPending());
  settleRelights();
  setWholeRelightOffThreadForTest(-1);
  EXPECT_TRUE(holds(output, result));
}

TEST_F(SolveMode, AStopWhileTheSolverEvaluatesItsStartEndsTheRunThere) {
  ASSERT_TRUE(toggleSolveMode());
  const std::string line_before = solveStatusLine();
  // The run waits at its third stop check: between the start's relighting and its dual relighting.
  holdSolverStartForTest(3);
  startSolve();
  for (int turn = 0; turn < 20000 && solverStopChecksForTest() < 3; ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(solverStopChecksForTest(), 3) << "the start asks for no stop";
  stopSolve();
  holdSolverStartForTest(0);
  EXPECT_FALSE(solveActive());
  EXPECT_EQ(solverStopChecksForTest(), 3) << "the start went on after the stop";
  EXPECT_EQ(solveStatusLine(), line_before) << "a run stopped before its first iteration shows nothing";
  // A run after it goes to its end.
  startSolve();
  waitForRun();
  EXPECT_NE(solveStatusLine(), line_before);
}

TEST_F(SolveMode, LeavingWithoutARunKeepsTheInput) {
  const std::vector<float> input_before = copyOf(input, imageFloatsIn());
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  ASSERT_TRUE(toggleSolveMode());
  EXPECT_TRUE(holds(input, input_before));
  EXPECT_EQ(pattern_history.undoSteps(), 0u);
}

TEST_F(SolveMode, APressStopsARunAndLiveSolveRestartsItAtTheRelease) {
  setSolveSettings({100000000, 0.0}, 0.0);
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  startSolve();
  EXPECT_TRUE(solveActive());
  processMouse3(kLeft, kDown, 20, 20);
  EXPECT_FALSE(solveActive()) << "the press on the target stops the run";
  processMouse3(kLeft, kUp, 20, 20);
  EXPECT_FALSE(solveActive());
  live_solve = 1;
  stroke(processMouse3);
  EXPECT_TRUE(solveActive()) << "with live solve the release starts a run";
  stopSolve();
  EXPECT_FALSE(solveActive());
}

TEST_F(SolveMode, RightPressAndUndoBringTheTargetBack) {
  const std::vector<float> output_before = copyOf(output, imageFloatsOut());
  ASSERT_TRUE(toggleSolveMode());
  stroke(processMouse3);
  const std::vector<float> painted = solve_target;
  ASSERT_NE(painted, output_before);
  ASSERT_TRUE(undoPatternChange());  // the canvas's undo: the target's own steps
  EXPECT_TRUE(holds(solve_target.data(), output_before));
  ASSERT_TRUE(redoPatternChange());
  EXPECT_EQ(solve_target, painted);
  stroke(processMouse3, kRight);
  EXPECT_TRUE(holds(solve_target.data(), output_before));
}

TEST_F(SolveMode, DualModeAndSolveModeExcludeEachOther) {
  ASSERT_TRUE(toggleDualMode());
  EXPECT_FALSE(toggleSolveMode());
  EXPECT_EQ(solve_mode, 0);
  ASSERT_TRUE(toggleDualMode());
  ASSERT_TRUE(toggleSolveMode());
  EXPECT_FALSE(toggleDualMode());
  EXPECT_EQ(dual_mode, 0);
  // Mid-stroke the canvas would change under the press.
  processMouse3(kLeft, kDown, 77, 77);
  EXPECT_FALSE(toggleSolveMode());
  processMouse3(kLeft, kUp, 77, 77);
  EXPECT_TRUE(toggleSolveMode());
}

}  // namespace
