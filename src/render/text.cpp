#include "render/text.h"

#include "render/gl_api.h"

unsigned nextLatin1Character(const char** text) {
  const auto* s = reinterpret_cast<const unsigned char*>(*text);
  // A UTF-8 sequence of a Latin-1 character (lead byte C2 or C3, one continuation byte) is that character;
  // every other byte is taken as the Latin-1 character it already is.
  if ((s[0] == 0xC2 || s[0] == 0xC3) && (s[1] & 0xC0) == 0x80) {
    *text += 2;
    return ((s[0] & 0x03u) << 6) | (s[1] & 0x3Fu);
  }
  *text += 1;
  return s[0];
}

void renderBitmapString(float x, float y, float z, void* font, const char* text) {
  glRasterPos3f(x, y, z);
  // GLUT takes the character as an int: a plain char above 127 would arrive negative and draw nothing.
  while (*text != '\0') glutBitmapCharacter(font, int(nextLatin1Character(&text)));
}
