// The shader files of shaders/ as they were when the program was built, for a viewer started where no
// shader file lies.
#pragma once

// The built-in text of the shader file `name` ("texture_blend.vp", "texture_blend.fp"), or null.
const char* builtinShaderSource(const char* name);
