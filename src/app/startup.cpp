#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/windows.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

int runViewer(int argc, char** argv) {
  // The data set loads before the window system starts, so no window shows while it loads or fails.
  allocateBuffers();
  checkThreadsFit();
  std::string error;
  if (!loadDataSet(&error)) {
    std::fprintf(stderr, "ltview: %s\n", error.c_str());
    releaseBuffers();
    return 2;
  }

  openWindows(&argc, argv);
  genTex();
  genRAMP();
  glutMainLoop();
  return 0;
}
