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

namespace {
// The connection of the check, open until the windows are: an X server resets when its last client
// leaves, and one resetting just as GLUT connects refuses GLUT.
Display* checked_display = nullptr;
}  // namespace

bool checkDisplay(int argc, char** argv, std::string* error) {
  const std::string name = displayName(argc, argv);
  if (name.empty()) {
    *error = "no display: DISPLAY is not set";
    return false;
  }
  // A server that is resetting (its last client just left) refuses connections for a moment, longer on a
  // busy machine: ask again, for up to a second.
  Display* display = XOpenDisplay(name.c_str());
  for (int attempt = 1; !display && attempt < 20; ++attempt) {
    usleep(50000);
    display = XOpenDisplay(name.c_str());
  }
  if (!display) {
    *error = "cannot open display '" + name + "'";
    return false;
  }
  int error_base = 0, event_base = 0;
  if (!glXQueryExtension(display, &error_base, &event_base)) {
    XCloseDisplay(display);
    *error = "display '" + name + "' has no OpenGL (GLX)";
    return false;
  }
  closeCheckedDisplay();
  checked_display = display;
  return true;
}

void closeCheckedDisplay() {
  if (checked_display) XCloseDisplay(checked_display);
  checked_display = nullptr;
}
