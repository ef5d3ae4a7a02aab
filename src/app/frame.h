// The frame loop: every idle turn redraws all six windows in a fixed order.
#pragma once

void renderSceneAll();  // display and idle callback of the top-level window
void renderScene();     // clears the top-level window, whose grey shows in the gaps
