// The main view's frame: camera step, overlays, ramps, the image of the current mode, column/row stepping.
#pragma once

void renderScenemain();
