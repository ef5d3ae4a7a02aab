// The matrix in the forms capture code leaves it, beside the data set's mask.npy:
//
// - h5: T.h5, the dataset /T of shape (N_in, N_out, 3) float32, in chunks of about 1 MiB, shuffled and
//   deflated (compressed here on all cores, written with H5Dwrite_chunk);
// - mat, mat73: T.mat, MATLAB version 5 (compressed) or 7.3, the single variable T of MATLAB size
//   [3, N_out, N_in], which MATLAB's column-major order makes the same values as (N_in, N_out, 3);
// - png-scan, exr-scan: one camera image per projector pixel, img_0 .. img_<N_in - 1> (image n is
//   projector pixel i = n, the camera pixel (x, y) at row y, column x of the image), as 16-bit RGB PNG
//   (value · 65535 rounded, clipped to 0 .. 65535) or float RGB OpenEXR (exact); older img_<n> files of
//   either kind are removed first, so a rerun at another size leaves no stale images.
#pragma once

#include <string>
#include <vector>

#include "ltscene/presets.h"

namespace ltscene {

enum class CaptureForm { h5, mat, mat73, png_scan, exr_scan };

// Writes mask.npy and the matrix in `form` into the folder `dir` (created when missing, its parent must
// exist). Lines worth telling (values
// a PNG scan clipped) go to `notes`. On failure returns false with one line in `error` naming the file.
bool writeCaptureForm(const std::string& dir, const MaskFn& mask, const ValueFn& values,
                      const DataSetSizes& sizes, CaptureForm form, std::string* error,
                      std::vector<std::string>* notes);

// The names of the scan images in `dir` that a scan written there replaces or removes: img_<n>.png and
// img_<n>.exr; none when the folder cannot be listed.
std::vector<std::string> oldScanImages(const std::string& dir);

}  // namespace ltscene
