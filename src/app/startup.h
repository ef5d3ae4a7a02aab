// Start-up: load the data set, open the windows, build the first textures, run the frame loop.
#pragma once

// The whole program: never returns normally (the GLUT main loop does not), exits with status 2 and one
// line on standard error when the data set cannot be loaded.
int runViewer(int argc, char** argv);
