// One camera image of a scan: an 8- or 16-bit PNG (libpng) or a half or float OpenEXR image (OpenEXR),
// grey or RGB, as linear floats.
//
// - PNG samples become value / 255 or value / 65535 (no gamma is undone: capture code writes linear
//   values); a palette image becomes 8-bit RGB, grey below 8 bits becomes 8-bit grey, alpha is dropped;
// - an EXR image is RGB when it has the channels R, G and B, grey when it has Y or a single channel;
//   half values widen to float exactly; alpha and other channels are ignored;
// - anything but a regular file is refused without reading it; every error is one line naming the file.
#pragma once

#include <string>
#include <vector>

namespace formats {

// The largest side a camera image may have.
constexpr int kMaxCameraSide = 65536;

struct CameraImage {
  int width = 0, height = 0;
  int channels = 0;           // 1 grey, 3 RGB
  std::string kind;           // "16-bit PNG RGB", "half EXR grey": images of a scan must share it
  std::vector<float> values;  // height rows from the top, each width pixels from the left, channels each
};

// "40 x 30 16-bit PNG RGB": what an image is, for the lines that compare two.
std::string imageText(const CameraImage& image);

// Reads the header of the image at `path` (a .png or .exr, by its first bytes) into `image`, values left
// empty.
bool readCameraImageHeader(const std::string& path, CameraImage* image, std::string* error);

// Reads the whole image at `path`.
bool readCameraImage(const std::string& path, CameraImage* image, std::string* error);

}  // namespace formats
