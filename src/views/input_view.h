// The input view: the input light pattern, painted with the brush or used to select the input region.
#pragma once

void renderScene2();
void processMouse2(int button, int state, int x, int y);
void processMouseActiveMotion2(int x, int y);
