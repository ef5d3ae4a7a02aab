#include "app/solve_command.h"

#include <cstdio>
#include <vector>

#include "app/save_pattern.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/image_order.h"
#include "formats/npy.h"

int solveWithoutWindow(const SolveCommand& command) {
  std::string error;
  std::vector<float> target, start;
  // The files given are checked at the data set's sizes before the long load, so a wrong name fails at once.
  bool ok = sizeDataSet(command.data_dir, command.input_sides, command.output_sides, &error) &&
            readTargetFile(command.target_path, &target, &error) &&
            (command.start_path.empty() || readPatternFile(command.start_path, &start, &error));
  if (ok) {
    allocateBuffers();
    checkThreadsFit();
    std::vector<std::string> notes;
    ok = readDataSetFiles(command.data_dir, &error, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "ltview: %s\n", note.c_str());
  }
  if (ok) {
    PatternSolver solver({T, input_mask, target.data(), N_in, N_out, command.lambda}, command.settings);
    ok = solver.begin(start.empty() ? nullptr : start.data(), &error);
    if (ok) {
      while (solver.finished() == SolveStop::kRunning) solver.iterate();
      // In the pixel order the matrix was read in, as --pattern and --relight read it back.
      ok = writeNpyFloat32(command.out_path, imageShape(W_in, H_in, pixel_order_in, 3),
                           imageInFileOrder(solver.pattern().data(), W_in, H_in, 3, pixel_order_in), &error);
    }
    if (ok) {
      std::printf("%s\n", solveStatusText(solver.iteration(), solver.residual()).c_str());
      std::fflush(stdout);
    }
  }
  releaseBuffers();
  if (ok) return 0;
  std::fprintf(stderr, "ltview: %s\n", error.c_str());
  return 2;
}
