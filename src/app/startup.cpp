#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/save.h"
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
  // Bad options end here, before any window.
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    return 2;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? usage().c_str() : (versionLine() + "\n").c_str(), stdout);
    return 0;
  }
  if (!options.relight.empty())
    return relightWithoutWindow(options.relight, options.out, options.data_dir, options.dual);
  save_folder = options.save_dir;
  std::vector<float> pattern;
  if (!options.pattern.empty() && !readPatternFile(options.pattern, &pattern, &error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    return 2;
  }

  // The data set loads before the window system starts, so no window shows while it loads or fails.
  allocateBuffers();
  checkThreadsFit();
  std::vector<std::string> notes;
  if (!loadDataSet(options.data_dir, &error, &notes)) {
    // The one line names the file that was read, so the notes about which file that was are not needed.
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    releaseBuffers();
    return 2;
  }
  for (const std::string& note : notes) std::fprintf(stderr, "ltview: %s\n", note.c_str());
  if (!pattern.empty()) {
    applyPattern(pattern);
    getLout();
  }
  panel_calls.update_T = extractAndRemember;  // a save holds the sub-matrix of the last "Update"

  openWindows(&argc, argv, options.data_dir);
  genTex();
  genRAMP();
  glutMainLoop();
  return 0;
}
