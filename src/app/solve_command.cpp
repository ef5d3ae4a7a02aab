#include "app/solve_command.h"

#include <cstdio>
#include <vector>

#include "app/messages.h"
#include "app/save_pattern.h"
#include "state/state.h"
#include "transport/buffers.h"

int solveWithoutWindow(const SolveCommand& command) {
  std::string error;
  std::vector<float> target, start;
  // The files given are checked at the data set's sizes before the long load, so a wrong name fails at
  // once; so is an output that would replace a file being read.
  bool ok = checkOutputPath(command.out_path, command.read, &error) &&
            sizeDataSet(command.data_dir, command.input_sides, command.output_sides, &error) &&
            readTargetFile(command.target_path, &target, &error) &&
            (command.start_path.empty() || readPatternFile(command.start_path, &start, &error));
  if (ok) {
    allocateBuffers();
    checkThreadsFit();
    std::vector<std::string> notes;
    ok = readDataSetFiles(command.data_dir, &error, &notes);
    for (const std::string& note : notes) reportLine(note);
  }
  if (ok) {
    PatternSolver solver({T, input_mask, target.data(), N_in, N_out, command.lambda}, command.settings);
    ok = solver.begin(start.empty() ? nullptr : start.data(), &error);
    if (ok) {
      while (solver.finished() == SolveStop::kRunning) solver.iterate();
      // In the pixel order the matrix was read in, as --pattern and --relight read it back.
      ok = writeOutput(command.out_path, W_in, H_in, pixel_order_in, solver.pattern().data(), &error);
    }
    if (ok) {
      std::printf("%s, %s\n", solveStatusText(solver.iteration(), solver.residual()).c_str(),
                  solveStopText(solver.finished()));
      std::fflush(stdout);
    }
  }
  releaseBuffers();
  if (ok) return 0;
  reportLine(error);
  return 2;
}
