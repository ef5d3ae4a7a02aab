// Window wiring: the top-level window, its five sub-windows in the fixed layout, every callback, the
// per-window drawing state, the shader program and the texture names.
#pragma once

#include <string>

#include "pointer/layout.h"

// Initialises GLUT with the command line, which connects to the display and loads the GL driver (most of
// a window's start on a software renderer) but shows nothing yet. The top-level window is to open at
// `place`, or at topLevelRect() when it is null.
void startWindowSystem(int* argc, char** argv, const WindowRect* place = nullptr);
// Creates all windows once the window system has started; the main view's context gets the shader
// program (its files looked for in the working directory, then in `data_dir`) and the matrix and ramp
// texture names, the overview's context its own texture name.
void createWindows(const std::string& data_dir = "");
// Both of the above.
void openWindows(int* argc, char** argv, const std::string& data_dir = "", const WindowRect* place = nullptr);

// Callbacks that are registered and do nothing.
void processMouseEntry(int state);
void processMouseEntry1(int state);
void processMouseEntry2(int state);
void processMouseEntry3(int state);
void processMouseEntrypanel(int state);
void processMousePassiveMotion1(int x, int y);
void processMousePassiveMotion2(int x, int y);
void processMousePassiveMotion3(int x, int y);
void processMousePassiveMotionpanel(int x, int y);
