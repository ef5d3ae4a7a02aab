// ltview --solve TARGET --out PATTERN.npy [--iterations N] [--tolerance R] [--lambda L] [--pattern START]
// [DATA_DIR]: the projector pattern whose relit image comes closest to TARGET, found without a window.
#pragma once

#include <string>

#include "transport/data_set.h"
#include "transport/output_check.h"
#include "transport/solve.h"

struct SolveCommand {
  std::string target_path, out_path, start_path, data_dir;
  GridSides input_sides, output_sides;
  SolveSettings settings;
  double lambda = 0;
  FilesRead read;  // every file the run reads: the output check refuses an --out naming one
};

// Loads the data set, solves and writes p as float32 (W_in, H_in, 3), the pattern before the mask as
// --pattern and --relight read it, then prints the status line and why the solver stopped ("iteration
// 200, residual 1.234e-03, after the most iterations") on standard output. Returns the exit status: 0, or 2 after one line on standard error.
int solveWithoutWindow(const SolveCommand& command);
