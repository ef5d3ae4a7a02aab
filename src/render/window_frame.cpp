#include "render/window_frame.h"

#include <map>

#include "render/gl_api.h"

namespace {
// Written by the GL thread only, as the windows are created.
std::map<int, WindowDrawing> drawings;
}  // namespace

void setWindowDrawing(int window, const WindowDrawing& drawing) { drawings[window] = drawing; }

void beginWindowFrame(int window) {
  glutSetWindow(window);
  const auto found = drawings.find(window);
  const WindowDrawing d = found != drawings.end() ? found->second : WindowDrawing{0, 0, 0, -1, 1, -1, 1};
  glClearColor(d.clear_r, d.clear_g, d.clear_b, 0);
  glViewport(0, 0, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(d.left, d.right, d.bottom, d.top, 1, -1);  // near 1, far -1: a smaller z is nearer
  glMatrixMode(GL_MODELVIEW);
  glDepthFunc(GL_LESS);
  glEnable(GL_NORMALIZE);
  glEnable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glClear(GL_COLOR_BUFFER_BIT);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void (*frame_capture)(int window) = nullptr;

void endWindowFrame() {
  glFlush();
  if (frame_capture) frame_capture(glutGetWindow());
  glutSwapBuffers();
}
