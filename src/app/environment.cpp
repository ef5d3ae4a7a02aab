#include "app/environment.h"

// Xlib and GLX only here, for the display check; everything drawn goes through GLUT.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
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

std::string displayName(const WindowSystemOptions& window_system) {
  if (!window_system.display.empty()) return window_system.display;
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

namespace {
// The connection of the check, open until the windows are: an X server resets when its last client
// leaves, and one resetting just as GLUT connects refuses GLUT.
Display* checked_display = nullptr;

// The X errors of the context check, which the default handler would end the process on.
int x_errors = 0;
int countXError(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// Whether the display gives the kind of GL context GLUT is told to make: an indirect one (a server
// without indirect GLX refuses it with an X error, on which GLUT ends the process) or a direct one.
bool contextOfKind(Display* display, bool direct) {
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 1, None};
  XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) return false;
  XSync(display, False);
  x_errors = 0;
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(countXError);
  GLXContext context = glXCreateContext(display, visual, nullptr, direct ? True : False);
  XSync(display, False);
  const bool made = context && x_errors == 0 && bool(glXIsDirect(display, context)) == direct;
  if (context) glXDestroyContext(display, context);
  XSync(display, False);
  XSetErrorHandler(previous);
  XFree(visual);
  return made;
}
}  // namespace

bool checkDisplay(const WindowSystemOptions& window_system, std::string* error) {
  const std::string name = displayName(window_system);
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
  for (const bool direct : {true, false})
    if (window_system.has(direct ? "-direct" : "-indirect") && !contextOfKind(display, direct)) {
      XCloseDisplay(display);
      *error = "display '" + name + "' gives no " + (direct ? "direct" : "indirect") +
               " OpenGL (GLX) context, which " + (direct ? "-direct" : "-indirect") + " asks for";
      return false;
    }
  closeCheckedDisplay();
  checked_display = display;
  return true;
}

void checkedScreenSize(int* width, int* height) {
  *width = checked_display ? DisplayWidth(checked_display, DefaultScreen(checked_display)) : 0;
  *height = checked_display ? DisplayHeight(checked_display, DefaultScreen(checked_display)) : 0;
}

void closeCheckedDisplay() {
  if (checked_display) XCloseDisplay(checked_display);
  checked_display = nullptr;
}

double windowAddressSpace() {
  // Measured with Mesa's llvmpipe (VmPeak at the first frame against a run that stops before its window,
  // 1 to 15 cores, the 64 x 64 data set and a 16 x 16 -> 640 x 480 scan alike): about 50 MiB for the
  // driver and 140 MiB for each of its rendering threads (a stack and malloc arenas), one a core or
  // LP_NUM_THREADS, at most 32.
  constexpr double kMiB = 1048576.0;
  long rendering = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  if (const char* lp = std::getenv("LP_NUM_THREADS")) rendering = std::strtol(lp, nullptr, 10);
  rendering = std::max(0L, std::min(rendering, 32L));
  return (50.0 + 140.0 * double(rendering)) * kMiB;
}

bool checkWindowMemoryFits(double textures, std::string* error) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  // The address space in use now, the data set loaded (the first field of statm, in pages).
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  constexpr double kMiB = 1048576.0, kMargin = 160 * kMiB;  // the windows, the frames, the tile worker
  const double in_use = double(pages) * double(sysconf(_SC_PAGE_SIZE));
  const double more = windowAddressSpace() + textures + kMargin;
  if (in_use + more <= double(limit.rlim_cur)) return true;
  *error = "the windows need about " + std::to_string(long(more / kMiB)) +
           " MiB of memory (the GL driver, the textures) beside the " + std::to_string(long(in_use / kMiB)) +
           " MiB in use: more than the address-space limit of " +
           std::to_string(long(double(limit.rlim_cur) / kMiB)) + " MiB (ulimit -v)";
  return false;
}
