#include "render/ramps.h"

void updatescale() { }
void genRAMP() {}
