// Colour ramps: one 256-entry intensity table per channel, from the panel's range handles.
//
// computeRamps is the arithmetic (no GL); updatescale runs it on the viewer state and genRAMP uploads the
// three tables as 1D textures of the main view.
#pragma once

// A handle's panel y (-0.9 .. -0.42) as a range level 0 .. 255, widened to double and stored as float.
float rangeLevel(float handle_y);

// The inputs of one channel's ramp.
struct RampChannel {
  float scale_bot;  // panel y of the lower range handle
  float scale_top;  // panel y of the upper range handle
  int show;         // 1 shown, 0 hidden
};

// The range labels the panel shows for one channel.
struct RampLabels {
  int bot;
  int top;
};

// Rewrites the 256 entries of ramps[0..2] (red, green, blue) and their labels from the handles. In stretch
// mode (exclusion 0) the levels between the handles are stretched to full contrast and everything outside
// the blue range is cleared in all three ramps; in Exclusion mode (exclusion 1) they keep their value and
// everything outside is black. Entry 255 always repeats entry 254.
void computeRamps(const RampChannel channels[3], int exclusion, unsigned char* const ramps[3],
                  RampLabels labels[3]);

// Rebuilds RAMP_R, RAMP_G, RAMP_B and the six range labels from the handles, then calls genRAMP.
void updatescale();
// Uploads the three ramps as 1D textures into the main view's context; leaves the main view current.
void genRAMP();
