// A scan folder: one camera image per projector pixel, as a brute-force scan leaves them.
//
// - the images are the folder's .png and .exr files (any case), sorted by name in natural order, so
//   img_2 comes before img_10; other files (the mask, notes) and names starting with '.' are not images;
// - every image has the size and kind (camera_image.h) of the first; the first that differs is named;
// - a dark frame (`black`, of the same size and kind) is subtracted from every image, values below it
//   going negative as measured;
// - the folder is presented as the array (images, H_out, W_out, channels): image n, row y, column x,
//   channel c; which projector pixel image n is belongs to the caller's pixel order;
// - the images are decoded in parallel, each once however the caller splits its reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/array_source.h"

namespace formats {

// a before b in natural order: runs of digits compare as numbers ("img_2" < "img_10"), everything
// else byte by byte; equal numbers with more leading zeros come after.
bool naturalLess(const std::string& a, const std::string& b);

// The camera images of the folder `dir`, as paths, in natural order; `black` (a path, or empty) is left
// out when it lies in the folder.
bool listScanImages(const std::string& dir, const std::string& black, std::vector<std::string>* paths,
                    std::string* error);

// Opens the scan folder `dir`, with the dark frame `black` when it is not empty. Every image's header is
// read here, so a file of another size or kind fails the opening; its pixels are read by read().
std::unique_ptr<ArraySource> openScanFolder(const std::string& dir, const std::string& black,
                                            std::string* error);

}  // namespace formats
