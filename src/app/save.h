// The 's' key: everything found in the viewer, saved as numbered files in the save folder.
//
// One save writes, under one number N (FOLDER/ltview-NNNN-...):
//   -output.npy, -output.png   the relit image: float32 (W_out, H_out, 3), exact; and as the output view
//                              shows it (gamma and channel switches applied)
//   -input.npy, -input.png     the input that lit the output (the pattern times the mask), likewise
//                              (W_in, H_in, 3)
//   -pattern.npy, -pattern.png the painted pattern before the mask, likewise: the file --pattern and
//                              --relight read back to the same input and output bits
//   in dual mode instead of those six:
//   -camera-light.npy, .png    the camera light, (W_out, H_out, 3), as the output view shows it
//   -dual.npy, -dual.png       the dual image, (W_in, H_in, 3), as the input view shows it
//   in solve mode instead of the input and output:
//   -target.npy, .png          the target painted, (W_out, H_out, 3)
//   -pattern.npy, .png         the pattern found, before the mask, (W_in, H_in, 3)
//   -output.npy, .png          its relit image, (W_out, H_out, 3)
//   -submatrix.npy             after an "Update": the extracted T(i, o, c) as float32 (n_in, n_out, 3)
//   -submatrix-pixels.txt      its input pixel indices (first line) and output pixel indices (second)
//   -window.png                the whole window as it is on screen
// Each .npy image and pixel list is in the pixel order the matrix was read in (state.h pixel_order_in,
// pixel_order_out): under yx an image is (H, W, 3) and a pixel index y·W + x.
// It prints one line on standard output naming every file. A folder that cannot be written gives one
// line on standard error instead, and the viewer goes on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "state/indices.h"  // PixelOrder
#include "transport/output_check.h"
#include "transport/save_files.h"

// The folder saves go to; "" is the working directory.
extern std::string save_folder;
// Every file the run reads (start-up sets it): no save replaces one.
extern FilesRead files_read;

// The regions of the last "Update", which the sub-matrix of a save holds.
struct ExtractedRegions {
  bool valid = false;
  int in_x_min = 0, in_x_max = 0, in_y_min = 0, in_y_max = 0;
  int out_x_min = 0, out_x_max = 0, out_y_min = 0, out_y_max = 0;
};
extern ExtractedRegions extracted_regions;

// The panel's "Update": the extraction, remembering the regions it used.
void extractAndRemember();

// The pixel indices k = x·height + y of a region of a width × height grid, in the order the file counts
// them: x slowest under xy (as the extraction packs them), y slowest under yx.
std::vector<int> regionPixels(int x_min, int x_max, int y_min, int y_max, int width, int height,
                              PixelOrder order = PixelOrder::xy);

// The whole window as on screen: redraws every window and reads each frame before its swap, placed as the
// layout places the sub-windows, at the window's current size. An RGB raster, rows from the top.
void captureWindow(int* width, int* height, std::vector<unsigned char>* rgb);

// Saves everything listed above; on success `paths` names the files written.
bool saveResults(std::vector<std::string>* paths, std::string* error);
// What a save holds, gathered as the viewer is now (the window drawn and read back, the images copied):
// the files to write and the bytes their writers hold. False with one line when the folder cannot be written.
bool gatherSave(std::vector<SaveItem>* items, std::size_t* bytes, std::string* error);

// The key: gathers the save and queues it for the writer thread (app/save_queue.h), which writes it and
// prints its line on standard output, or the error on standard error.
void saveFromKey();
