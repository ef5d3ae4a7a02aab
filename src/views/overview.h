// The transport overview: the whole matrix as a thumbnail that steers the main view and picks columns and rows.
#pragma once

void renderScene1();
void processMouse1(int button, int state, int x, int y);
void processMouseActiveMotion1(int x, int y);
