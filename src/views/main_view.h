// The main view's camera and navigation: easing, zoom to a dragged rectangle, pan, reset, value probe.
#pragma once

void updatecamera();
void processMouse(int button, int state, int x, int y);
void processMouseActiveMotion(int x, int y);
void processMousePassiveMotion(int x, int y);
