// The levels file (transport/levels_file.h) as the opening of a data set uses it: read in place of the
// pass over a one-file matrix, and written after the first frame when it was absent or did not fit.
//
// Only a matrix file has one (T.npy, .h5, .mat, ...): the channel files TR, TG and TB (text or .npy) and
// scan folders open as ever, and nothing is written beside them. Nothing is said when a levels file is
// absent or written; one note when an existing one is ignored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "transport/level_pyramid.h"

// Whether the data set opened next reads and writes its levels file: off unless the windowed viewer asks
// (the tests' loads, --relight and --solve leave no files behind), and off under --no-levels-file. A matrix
// of more than `gain_sample_most` floats keeps a gain sample of that many (render/exposure.h's sample).
void useLevelsFile(bool used, long gain_sample_most);

// For the one-file matrix at `path` read with `options` as `layout`, opened into T (the values not yet
// read unless T is the file's mapping), its maximum to be found from `start_max`: keys the matrix for the
// writer, and when its levels file fits (and start_max is 0, as at every start), sets the kept levels of T
// (setMatrixLevels) and `summary` from it and returns true, without reading the matrix's values. An
// ignored file puts one note in `notes` (when not null). False when there is none to use.
bool levelsFromFile(const std::string& path, const formats::MatrixFileOptions& options,
                    const formats::MatrixLayout& layout, float start_max, std::vector<std::string>* notes,
                    MatrixSummary* summary);
// Forgets what the last open read or keyed (a new data set, or one of channel files).
void forgetLevelsFile();

// The gain sample the levels file kept, or null when the levels did not come from one.
const std::vector<float>* keptGainSample();

// Keeps the start image the open's first pass relit on the way (3·n_out floats) under `input` (3·n_in
// floats), for the next startImageAtOpen; forgotten by the next open.
void keepPassStartImage(std::vector<float> input, std::vector<float> image);
// Puts the start image the open found into output (3·n_out floats) and returns true when it was relit
// under exactly `input` (3·n_in floats): the levels file's (by its start key), or the one the first pass
// made (bit for bit the same input), which is let go once asked for; false, output untouched, otherwise.
bool startImageAtOpen(const float* input, long n_in, float* output, long n_out);

// What writes the levels file of the data set just opened, run on a worker after the first frame: holds
// copies of what it writes (the kept levels, the gain sample, the start input's key and the start image),
// never the program's buffers. It writes beside the matrix, else in the cache, and gives the folder and
// true, or false with one line in `error`.
using LevelsWriter = std::function<bool(std::string* place, std::string* error)>;
// Keeps the gain sample start-up chose the start gain from for the writer, when one may be wanted (a
// matrix file whose levels did not come from its levels file); otherwise it is let go at once.
void keepGainSample(std::vector<float> gain_sample);
// Empty when there is nothing to write (off, not a matrix file, or the file read fits the start as it is).
LevelsWriter levelsFileWriter(const float* input, long n_in, const float* output, long n_out);
// Runs the writer on a thread of its own, silent whatever happens; the process waits for it at exit, so
// 'q' leaves no half-written folder behind.
void writeLevelsFileAside(LevelsWriter writer);
