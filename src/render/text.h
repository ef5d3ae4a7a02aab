// Bitmap text: the read-out box and every panel label.
#pragma once

// Sets the raster position to (x, y, z) and draws the characters of text with the GLUT bitmap font.
// Sets no colour and saves no state.
void renderBitmapString(float x, float y, float z, void* font, const char* text);
