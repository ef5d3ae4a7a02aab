// Colour ramps: one 256-entry intensity table per channel, from the panel's range handles.
#pragma once

// Rebuilds the three ramps and the six range labels, then calls genRAMP.
void updatescale();
// Uploads the three ramps as 1D textures into the main view's context; leaves the main view current.
void genRAMP();
