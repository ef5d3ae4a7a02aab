// Saving results: numbered file names that never replace an existing file, files that appear complete or not
// at all, and the conversions between the viewer's float images and 8-bit rasters.
//
// A file is written under a temporary name beside its final name (NAME.partial-XXXXXX), flushed to disk, and
// then hard-linked to its final name, which fails rather than replaces when that name exists; the temporary
// name is removed on success and on every failure. Errors are one line naming the final file or the folder.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "transport/output_check.h"

// --- Writing files ----------------------------------------------------------------------------------------

// Writes a whole file to an open stream; on failure returns false with the reason (no path) in `error`.
using StreamWriter = std::function<bool(FILE* file, std::string* error)>;
// Writes a whole file at `path`, replacing what is there; on failure returns false with one line in `error`
// that names `path`. For writers that open their files themselves.
using FileWriter = std::function<bool(const std::string& path, std::string* error)>;

// A FileWriter that opens the path, hands the stream to `write` and closes it, checking every step.
FileWriter streamFileWriter(StreamWriter write);

// Checks that files can be created in `folder` ("" is the working directory). On failure `error` is one
// line such as "out: cannot save here: No such file or directory".
bool checkSaveFolder(const std::string& folder, std::string* error);

// Writes the file at `final_path` through a temporary name in the same folder and moves it into place
// without replacing an existing file (that is an error: "FILE: cannot save: File exists").
bool writeFileAtomically(const std::string& final_path, const StreamWriter& write, std::string* error);

// Writes a whole file at `path` as a named output (--out) is written, replacing nothing but a regular file:
// through a symbolic link to the file it names (the temporary file beside that one); a FIFO or a device
// directly, without a temporary file; a regular file, or a name not taken yet, under a temporary name beside
// it, flushed and renamed over it once complete (a replaced file keeps its permissions). A directory or a
// socket is refused. Errors are one line naming `path`, with the system's reason.
bool writeOutputFile(const std::string& path, const StreamWriter& write, std::string* error);

// Whether the two paths name the same existing file (through any links): false when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// --- Numbered saves ---------------------------------------------------------------------------------------

// The file name of part `suffix` of save `number`: STEM-0001SUFFIX, at least four digits.
std::string saveFileName(const std::string& stem, int number, const std::string& suffix);
// The number for the next save of `stem` in `folder`: one more than the highest number of any entry named
// STEM-<digits>... there (the parts of earlier saves, complete or still being written), 1 in a folder
// without any. Later saves thus sort after earlier ones and a gap left by a deleted save is not reused.
bool nextSaveNumber(const std::string& folder, const std::string& stem, int* number, std::string* error);

// One file of a save: its name after the number, and how to write it.
struct SaveItem {
  std::string suffix;  // "-output.npy"
  FileWriter write;
};

// Writes every item as FOLDER/STEM-NNNN<suffix> under one number for all of them, all or none: when any
// final name appears while the files are written, the save takes the next free number instead. On success
// `paths` holds the files written, in the order of `items`.
// Every final name goes through checkOutputPath against `read` (transport/output_check.h) first.
bool saveNumbered(const std::string& folder, const std::string& stem, const std::vector<SaveItem>& items,
                  std::vector<std::string>* paths, std::string* error, const FilesRead& read = FilesRead());

// --- Conversions ------------------------------------------------------------------------------------------

// The colour a small view draws for one channel: float(show · value^gamma), computed in double; 0 (black)
// when that is not finite (a NaN or infinite value, a negative one under a fractional gamma). With
// `decades` above 0 (the log display) show · logFraction(value, decades) instead, gamma aside.
float displayChannel(int show, float value, float gamma, int decades = 0);
// The 8-bit level the framebuffer stores for a drawn colour c clamped to [0, 1]: 255 · c rounded to float,
// then to the nearest whole number, a tie to the even one. NaN gives 0.
unsigned char displayLevel(float c);

// An RGB image of the viewer (3 floats per pixel, pixel k = x·height + y for column x and row y) as a small
// view shows it: an 8-bit RGB raster, rows from the top, each row from the left. shows[c] is channel c's
// switch (0 or 1); every value is multiplied by the view's exposure scale first.
void imageToRgb8(const float* image, int width, int height, const int shows[3], float gamma,
                 std::vector<unsigned char>* out, float exposure = 1.0f, int decades = 0);
// The reverse for pattern files: an RGB raster's levels (rows from the top) as values level / max_level
// (255 or 65535) in the viewer's pixel order.
void patternFromLevels(const unsigned short* rgb, int width, int height, int max_level,
                       std::vector<float>* pattern);
