#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/save.h"
#include "app/save_options.h"
#include "app/save_pattern.h"
#include "app/windows.h"
#include "panel/calls.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/relight.h"

int runViewer(int argc, char** argv) {
  SaveOptions save_options;
  std::string error;
  if (!takeSaveOptions(&argc, argv, &save_options, &error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    return 2;
  }
  if (!save_options.relight.empty())
    return relightWithoutWindow(save_options.relight, save_options.out, save_options.data_dir);
  save_folder = save_options.save_dir;
  std::vector<float> pattern;
  if (!save_options.pattern.empty() && !readPatternFile(save_options.pattern, &pattern, &error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    return 2;
  }

  // The data set loads before the window system starts, so no window shows while it loads or fails.
  allocateBuffers();
  checkThreadsFit();
  if (!loadDataSet(&error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    releaseBuffers();
    return 2;
  }
  if (!pattern.empty()) {
    applyPattern(pattern);
    getLout();
  }
  panel_calls.update_T = extractAndRemember;  // a save holds the sub-matrix of the last "Update"

  openWindows(&argc, argv);
  genTex();
  genRAMP();
  glutMainLoop();
  return 0;
}
