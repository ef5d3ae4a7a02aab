#include "app/save.h"

#include <algorithm>
#include <cstdio>

#include "app/frame.h"
#include "app/messages.h"
#include "app/save_queue.h"
#include "formats/npy.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "render/window_frame.h"
#include "state/state.h"
#include "transport/extract.h"
#include "transport/image_order.h"
#include "transport/png_file.h"
#include "transport/save_files.h"
#include "views/input_view.h"
#include "views/solve_mode.h"
#include "views/view_draw.h"

std::string save_folder;
FilesRead files_read;
ExtractedRegions extracted_regions;

void extractAndRemember() {
  update_T();
  // The whole matrix is the data set itself: a save writes no copy of it.
  extracted_regions = {outputT != T, input_x_min,  input_x_max,  input_y_min, input_y_max,
                       output_x_min, output_x_max, output_y_min, output_y_max};
}

std::vector<int> regionPixels(int x_min, int x_max, int y_min, int y_max, int width, int height,
                              PixelOrder order) {
  // Only cells on the grid; the views always keep the regions on it.
  x_min = std::max(x_min, 0), y_min = std::max(y_min, 0);
  x_max = std::min(x_max, width - 1), y_max = std::min(y_max, height - 1);
  std::vector<int> pixels;
  if (order == PixelOrder::xy) {
    for (int x = x_min; x <= x_max; ++x)
      for (int y = y_min; y <= y_max; ++y) pixels.push_back(x * height + y);
  } else {  // row by row, so the list runs in the file's index order
    for (int y = y_min; y <= y_max; ++y)
      for (int x = x_min; x <= x_max; ++x) pixels.push_back(x * height + y);
  }
  return pixels;
}

namespace {

// The window captured while the frame is redrawn for it.
struct WindowCapture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top
} capture;

int windowType(int window) {
  if (window == mainView) return kMainViewType;
  if (window == subWindow1) return kOverviewType;
  if (window == subWindow2) return kInputViewType;
  if (window == subWindow3) return kOutputViewType;
  if (window == panel) return kPanelType;
  return 0;  // the top-level window
}

// Copies the back buffer of the window just drawn into the capture at the window's place.
void captureFrame(int window) {
  const int type = windowType(window);
  const WindowRect r = type == 0 ? WindowRect{0, 0, capture.width, capture.height} : subWindowRect(type);
  std::vector<unsigned char> pixels(std::size_t(r.width) * r.height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, r.width, r.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  for (int row = 0; row < r.height; ++row) {
    const int y = r.y + row;  // GL gives the bottom row first
    if (y < 0 || y >= capture.height) continue;
    const unsigned char* from = &pixels[std::size_t(r.height - 1 - row) * r.width * 3];
    for (int col = 0; col < r.width; ++col) {
      const int x = r.x + col;
      if (x < 0 || x >= capture.width) continue;
      std::copy(from + 3 * col, from + 3 * col + 3, &capture.rgb[(std::size_t(y) * capture.width + x) * 3]);
    }
  }
}

FileWriter pngWriter(int width, int height, std::vector<unsigned char> rgb) {
  return streamFileWriter([width, height, rgb](FILE* file, std::string* error) {
    return writePngStream(file, width, height, rgb.data(), error);
  });
}

// An image of the viewer: its exact values, in the pixel order the matrix was read in, and the picture a
// small view shows of it.
void addImage(std::vector<SaveItem>* items, const std::string& name, const float* image, int width,
              int height, PixelOrder order) {
  std::vector<float> values(image, image + 3L * width * height);
  items->push_back(
      {"-" + name + ".npy", streamFileWriter([values, width, height, order](FILE* file, std::string* error) {
         return writeNpyFloat32Stream(file, imageShape(width, height, order, 3),
                                      imageInFileOrder(values.data(), width, height, 3, order), error);
       })});
  const int shows[3] = {red_show, green_show, blue_show};
  std::vector<unsigned char> rgb;
  // The picture as the view shows it, exposure and log display included; the .npy above stays raw.
  imageToRgb8(image, width, height, shows, gamma_val, &rgb, shownExposure(image, 3L * width * height),
              displayDecades());
  items->push_back({"-" + name + ".png", pngWriter(width, height, rgb)});
}

void addSubMatrix(std::vector<SaveItem>* items) {
  const ExtractedRegions& r = extracted_regions;
  const std::vector<int> in =
      regionPixels(r.in_x_min, r.in_x_max, r.in_y_min, r.in_y_max, W_in, H_in, pixel_order_in);
  const std::vector<int> out =
      regionPixels(r.out_x_min, r.out_x_max, r.out_y_min, r.out_y_max, W_out, H_out, pixel_order_out);
  if (in.empty() || out.empty()) return;
  const long n_out = long(out.size());
  // Element [p, q, c] is T(in[p], out[q], c), read from T as the save writes it.
  const NpyValueSource values = [in, out, n_out](long first, long count, float* to) {
    for (long n = first; n < first + count; ++n) {
      const long p = n / (3 * n_out), q = n / 3 % n_out, c = n % 3;
      *to++ = T[matrixIndex(in[p], out[q], int(c))];  // a grey matrix's one value in every channel
    }
  };
  items->push_back({"-submatrix.npy", streamFileWriter([values, in, n_out](FILE* file, std::string* error) {
                      return writeNpyFloat32Stream(file, {long(in.size()), n_out, 3}, values, error);
                    })});
  // The pixels as the file counts them.
  std::vector<long> file_in(in.size()), file_out(out.size());
  for (std::size_t p = 0; p < in.size(); ++p) file_in[p] = filePixelIndex(in[p], W_in, H_in, pixel_order_in);
  for (std::size_t q = 0; q < out.size(); ++q)
    file_out[q] = filePixelIndex(out[q], W_out, H_out, pixel_order_out);
  items->push_back({"-submatrix-pixels.txt", streamFileWriter([file_in, file_out](FILE* file, std::string* error) {
                      for (const std::vector<long>* list : {&file_in, &file_out})
                        for (std::size_t k = 0; k < list->size(); ++k)
                          std::fprintf(file, k + 1 < list->size() ? "%ld " : "%ld\n", (*list)[k]);
                      if (std::ferror(file)) {
                        *error = "write failed";
                        return false;
                      }
                      return true;
                    })});
}

}  // namespace

void captureWindow(int* width, int* height, std::vector<unsigned char>* rgb) {
  const WindowRect whole = fittedWindowRect();  // the window at its size of the moment
  capture.width = whole.width, capture.height = whole.height;
  capture.rgb.assign(std::size_t(whole.width) * whole.height * 3, 0);
  frame_capture = captureFrame;
  renderSceneAll();
  frame_capture = nullptr;
  *width = capture.width, *height = capture.height;
  rgb->swap(capture.rgb);
}

bool saveResults(std::vector<std::string>* paths, std::string* error) {
  std::vector<SaveItem> items;
  std::size_t bytes = 0;
  return gatherSave(&items, &bytes, error) &&
         saveNumbered(save_folder, "ltview", items, paths, error, files_read);
}

bool gatherSave(std::vector<SaveItem>* gathered, std::size_t* bytes, std::string* error) {
  if (!checkSaveFolder(save_folder, error)) return false;
  // A whole relight still running off the GL thread is waited for: the output saved is the exact relight
  // of the input saved beside it, never the picture of before.
  settleRelights();
  std::vector<SaveItem> items;
  // In dual mode the two pictures are the camera light and the dual image, under names of their own.
  if (solve_mode == 1) {
    // The pattern before the mask, as --pattern and --relight read it: relit, it gives the output saved.
    addImage(&items, "target", solve_target.data(), W_out, H_out, pixel_order_out);
    addImage(&items, "pattern", solvePattern(), W_in, H_in, pixel_order_in);
    addImage(&items, "output", solveOutputShown(), W_out, H_out, pixel_order_out);
  } else if (dual_mode == 1) {
    addImage(&items, "camera-light", camera_light, W_out, H_out, pixel_order_out);
    addImage(&items, "dual", dual_image, W_in, H_in, pixel_order_in);
  } else {
    addImage(&items, "output", output, W_out, H_out, pixel_order_out);
    addImage(&items, "input", input, W_in, H_in, pixel_order_in);
    // The pattern before the mask: what --pattern and --relight read back to this very input.
    addImage(&items, "pattern", input_pattern, W_in, H_in, pixel_order_in);
  }
  if (extracted_regions.valid) addSubMatrix(&items);
  int width = 0, height = 0;
  std::vector<unsigned char> window;
  captureWindow(&width, &height, &window);
  items.push_back({"-window.png", pngWriter(width, height, window)});
  // What the writers hold: each image as floats and as a picture, the window's picture, the pixel lists.
  *bytes = std::size_t(imageFloatsIn() + imageFloatsOut()) * (sizeof(float) + 1) + window.size() +
           (extracted_regions.valid ? std::size_t(N_in + N_out) * 2 * sizeof(int) : 0);
  gathered->swap(items);
  return true;
}

void saveFromKey() {
  PendingSave save;
  std::string error;
  if (!gatherSave(&save.items, &save.bytes, &error)) {
    reportLine(error);
    return;
  }
  save.folder = save_folder;
  save.read = files_read;
  queueSave(std::move(save));
}
