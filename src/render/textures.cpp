#include "render/textures.h"

void genTex() {}
