#include "render/text.h"

#include "render/gl_api.h"

void renderBitmapString(float x, float y, float z, void* font, const char* text) {
  glRasterPos3f(x, y, z);
  for (const char* c = text; *c != '\0'; ++c) glutBitmapCharacter(font, *c);
}
