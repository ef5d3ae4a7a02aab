// Relighting: the camera image under the current input pattern, output = T × input per channel.
#pragma once

// Recomputes all of output from T and input, every sum accumulated over input pixels in increasing order.
void getLout();
// Sets every pixel of input to its mask value in all three channels.
void init_input();
