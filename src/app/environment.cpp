#include "app/environment.h"

// Xlib and GLX only here, for the display check; everything drawn goes through GLUT.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor, which is fd itself, as the lower ones are open by now.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

std::string displayName(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

bool checkDisplay(int argc, char** argv, std::string* error) {
  const std::string name = displayName(argc, argv);
  if (name.empty()) {
    *error = "no display: DISPLAY is not set";
    return false;
  }
  Display* display = XOpenDisplay(name.c_str());
  if (!display) {
    *error = "cannot open display '" + name + "'";
    return false;
  }
  int error_base = 0, event_base = 0;
  const bool has_glx = glXQueryExtension(display, &error_base, &event_base);
  XCloseDisplay(display);
  if (!has_glx) {
    *error = "display '" + name + "' has no OpenGL (GLX)";
    return false;
  }
  return true;
}
