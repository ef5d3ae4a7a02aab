// The output view: the relit camera image, and the output region selection.
#pragma once

void renderScene3();
void processMouse3(int button, int state, int x, int y);
void processMouseActiveMotion3(int x, int y);
