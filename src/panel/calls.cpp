/*
 * Binds the panel's call table to the real operations.
 */
#include "panel/calls.h"

#include "render/ramps.h"
#include "render/textures.h"
#include "transport/extract.h"

// Order must follow the struct's fields; a swapped pair still compiles.
PanelCalls panel_calls = {update_T, genTex, updatescale, genRAMP};

void restorePanelCalls() { panel_calls = {update_T, genTex, updatescale, genRAMP}; }
