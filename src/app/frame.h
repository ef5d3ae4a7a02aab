// The frame loop: a frame redraws all six windows in a fixed order. Frames are drawn when something asks
// for one (an event, an expose) and one after another only while an animation runs.
#pragma once

void renderSceneAll();  // display callback of the top-level window, and the idle callback while animating
void renderScene();     // clears the top-level window, whose grey shows in the gaps
// Asks for one frame of the top-level window, which draws every window; nothing before the windows exist.
void requestFrame();
