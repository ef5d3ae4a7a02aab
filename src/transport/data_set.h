// The data set: mask, TR, TG and TB in the data folder, each NAME.npy or NAME.txt
// (transport/data_paths.h), and what the viewer makes of them before its first frame.
#pragma once

#include <string>
#include <vector>

#include "formats/axes.h"  // GridSides
#include "formats/matrix_file.h"


// What the command line says of a one-file matrix (--axes, --pixel-order and what the formats read):
// sizeDataSet and readDataSetFiles open the matrix file by it. Kept until described again; the grid
// sides come from sizeDataSet's own arguments.
void describeMatrixFile(const formats::MatrixFileOptions& options);
// Whether the first pass over a one-file matrix read without its levels file also relights the start image
// under the mask's input, which prepareLoadedDataSet without a pattern then takes instead of reading T a
// second time: on until a run that sets another input (--pattern) or none (--solve) turns it off.
void relightInFirstPass(bool on);

// Sets the grid sizes of the viewer state for the data set in `dir` before anything is allocated: from
// `input` and `output` when given, else from the .npy shapes (a 4-D matrix or a 2-D mask names the sides;
// a pixel count names them when it is a square), else 64 × 64 (text files). The shapes are not checked
// against the result here: reading each part does that. A grid the shapes leave open, an N_in · N_out
// that overflows the index range or a data set larger than the machine's memory gives false with one line
// in `error`. `dir` may name a matrix file instead (transport/data_paths.h, placeDataSet): then the file's
// shape, its axes and the options give the grids and the channels (a grey matrix holds one), and a file
// already in the native layout is mapped and becomes T itself at allocateBuffers, without a copy.
bool sizeDataSet(const std::string& dir, const GridSides& input, const GridSides& output, std::string* error);
// The bytes the buffers of grids of n_in and n_out pixels take at once, as sizeDataSet compares them with
// the machine's memory.
double dataSetMemoryBytes(long n_in, long n_out);
// What a run that opens windows needs beside the data set, counted against an address-space limit
// (ulimit -v, RLIMIT_AS): `fixed` bytes (the GL driver's share, the threads) and the texture budget, of
// which no more than the matrix's own texels. sizeDataSet refuses the grids when the data set fits the
// limit and these on top do not (the driver would crash creating its context); none unless set.
void setMemoryBeside(double fixed, double texture_budget);

// The whole start-up load from the folder `dir` ("" for the working directory) into the allocated
// buffers: input_mask, T and maxTvalue from the files, then prepareLoadedDataSet. Text files and .npy
// files may be mixed. A one-file matrix is rearranged into T (formats/rearrange.h) unless T is its
// mapping; without a mask file the mask is all ones, and a note says so. On failure returns false with the one-line message in `error`. Lines worth telling
// the user that do not stop the load go to `notes` when it is not null: which file was used when both
// NAME.npy and NAME.txt exist, and one warning per file holding values that are not finite.
bool loadDataSet(const std::string& dir, std::string* error, std::vector<std::string>* notes);
// The files alone, as loadDataSet reads them: input_mask, T and maxTvalue, without the preparation.
bool readDataSetFiles(const std::string& dir, std::string* error, std::vector<std::string>* notes);
// The same from the working directory, without the notes.
bool loadDataSet(std::string* error);
// True when the last readDataSetFiles read TR, TG and TB from text files, the written format.
bool channelsFromText();

// Everything after the files are in (input_mask, T and maxTvalue set): outputT shares T (no copy),
// the input comes from the mask (or from `pattern` times the mask, 3·N_in floats, when it is not null), the
// scene is relit once, the ramps hold the identity and the gain follows the gain knob. Start-up, the GL
// tests and the benchmarks all prepare their data sets with it.
void prepareLoadedDataSet(const float* pattern = nullptr);
