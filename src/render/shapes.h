// Shapes that the main view and the small views draw alike, in the current colour.
#pragma once

// The points as one GL primitive of the given mode (GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_QUADS, ...)
// at depth z, in the current colour.
void drawPoints(unsigned int mode, const float (*points)[2], int count, float z);

// One closed line strip through (x_min, y_min), (x_max, y_min), (x_max, y_max), (x_min, y_max) and back,
// at depth z.
void drawOutline(float x_min, float x_max, float y_min, float y_max, float z);
