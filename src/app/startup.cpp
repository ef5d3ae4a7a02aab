#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/windows.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

int runViewer(int argc, char** argv) {
  // The command line is read before anything is loaded: help, version and bad options end here, before
  // any window.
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

  // The data set loads before the window system starts, so no window shows while it loads or fails.
  if (!sizeDataSet(options.data_dir, options.input, options.output, &error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    return 2;
  }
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

  openWindows(&argc, argv, options.data_dir);
  // The texture limit is the driver's, known only with a window open.
  if (!matrixFitsTexture(&error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    releaseBuffers();
    return 2;
  }
  genTex();
  genRAMP();
  glutMainLoop();
  return 0;
}
