// Bitmap text: the read-out box and every panel label.
#pragma once

// The next character of text in GLUT's bitmap fonts, which are Latin-1 ("\xD7" is the multiplication
// sign): a UTF-8 sequence of a Latin-1 character ("\xC3\x97") counts as that one character, any other
// byte as itself. Advances *text past what it read; *text must not point at the terminating zero.
unsigned nextLatin1Character(const char** text);

// Sets the raster position to (x, y, z) and draws the characters of text with the GLUT bitmap font.
// Sets no colour and saves no state.
void renderBitmapString(float x, float y, float z, void* font, const char* text);
