// The control panel: view modes, painting tools and display scale.
#pragma once

void renderScenepanel();
void processMousepanel(int button, int state, int x, int y);
void processMouseActiveMotionpanel(int x, int y);
