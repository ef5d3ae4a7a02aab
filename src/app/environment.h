// The surroundings the viewer starts in, made safe or refused before any file, window or connection opens:
// closed standard streams, a standard output that is a pipe nobody reads, and a display it cannot use.
#pragma once

#include <string>

#include "app/options.h"

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file or connection
// opened later takes one of them: the X connection on descriptor 1 would receive everything printed.
void openClosedStandardStreams();

// Ignores SIGPIPE: output to a pipe whose reader has gone fails and is dropped instead of ending the viewer.
void ignoreBrokenPipes();

// The display the window system will use: the -display option's (the one glutInit gets), else $DISPLAY,
// else "" (none).
std::string displayName(const WindowSystemOptions& window_system);

// Whether the window system can start on that display: it opens, offers GLX and, with -direct or
// -indirect, gives a context of that kind. On failure `error` is one line naming the display, such as
// "cannot open display ':7'". On success the check's connection stays open until closeCheckedDisplay, to
// be called once the window system has connected: a server whose last client leaves resets, and refuses
// connections meanwhile.
bool checkDisplay(const WindowSystemOptions& window_system, std::string* error);
// The checked display's screen in pixels (that of its default screen, where GLUT opens the window); 0 × 0
// when no display is checked.
void checkedScreenSize(int* width, int* height);
void closeCheckedDisplay();

// The address space the GL driver takes to create its context and draw the first frame (measured, see
// environment.cpp).
double windowAddressSpace();
// Under an address-space limit (ulimit -v), whether what is in use now, the driver's share and `textures`
// bytes fit it; false with one line in `error` when not (the driver would crash creating its context).
bool checkWindowMemoryFits(double textures, std::string* error);
