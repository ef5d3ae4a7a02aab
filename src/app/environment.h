// The surroundings the viewer starts in, made safe or refused before any file, window or connection opens:
// closed standard streams, a standard output that is a pipe nobody reads, and a display it cannot use.
#pragma once

#include <string>

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file or connection
// opened later takes one of them: the X connection on descriptor 1 would receive everything printed.
void openClosedStandardStreams();

// Ignores SIGPIPE: output to a pipe whose reader has gone fails and is dropped instead of ending the viewer.
void ignoreBrokenPipes();

// The display the window system would use: the value of GLUT's "-display NAME" option when argv has one,
// else $DISPLAY, else "" (none).
std::string displayName(int argc, char** argv);

// Whether the window system can start on that display: it opens and offers GLX. On failure `error` is one
// line naming the display, such as "cannot open display ':7'". On success the check's connection stays
// open until closeCheckedDisplay, to be called once the window system has connected: a server whose
// last client leaves resets, and refuses connections meanwhile.
bool checkDisplay(int argc, char** argv, std::string* error);
void closeCheckedDisplay();
