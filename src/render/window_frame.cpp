/*
 * Brackets one window's drawing; the end call acts on whichever GLUT window is then current.
 */
#include "render/window_frame.h"

#include "render/gl_api.h"

void beginWindowFrame(int window) {
  glutSetWindow(window);
  glClear(GL_COLOR_BUFFER_BIT);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void (*frame_capture)(int window) = nullptr;

void endWindowFrame() {
  glFlush();
  if (frame_capture) frame_capture(glutGetWindow());
  glutSwapBuffers();
}
