// The output view: the relit camera image, and the output region selection; in dual mode the camera
// light and in solve mode the target, painted here as the input pattern is in the input view.
//
// It selects only with "Select Region" and only while "Bind Selection" is off; while it is on the output
// region follows the input view. The right button resets the output region in select mode either way.
#pragma once

void renderScene3();
void processMouse3(int button, int state, int x, int y);
void processMouseActiveMotion3(int x, int y);
