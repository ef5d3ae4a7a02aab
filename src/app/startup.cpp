#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/environment.h"
#include "app/windows.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {
// Start-up cannot go on: one line on standard error, no window, status 2.
int refuseStart(const std::string& error) {
  std::fprintf(stderr, "ltview: %s\n", error.c_str());
  releaseBuffers();
  return 2;
}
}  // namespace

int runViewer(int argc, char** argv) {
  openClosedStandardStreams();  // before anything opens a file or a connection
  ignoreBrokenPipes();
  // The data set loads before the window system starts, so no window shows while it loads or fails.
  allocateBuffers();
  checkThreadsFit();
  std::string error;
  if (!loadDataSet(&error)) return refuseStart(error);

  // The window system ends the process with its own message and status 1, the status of 'q', when the
  // display is unusable: refuse it first in one line with status 2.
  if (!checkDisplay(argc, argv, &error)) return refuseStart(error);
  openWindows(&argc, argv);
  closeCheckedDisplay();
  genTex();
  genRAMP();
  glutMainLoop();
  return 0;
}
