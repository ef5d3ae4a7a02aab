/*
 * Satisfies the shader interface without making a GL call: no source is read or compiled, a
 * program owns no shaders, and binding it or setting its parameters changes no state.
 */
#include "GLSLShader.h"

char* LoadTextFile(const char*) { return nullptr; }
// Ignores both arguments, so each GLSLShader holds this same id, all bits set, and not 0.
unsigned int LoadShader(unsigned int, const char*) { return 0xFFFFFFFFu; }
GLSLShader::GLSLShader(unsigned int type, const char* path) : shaderType(type), shaderId(LoadShader(type, path)) {}
GLSLShader::~GLSLShader() {}
GLSLProgram::GLSLProgram(const char*, const char*, const char*)
    : programId(0), vertexShader(nullptr), geometryShader(nullptr), fragmentShader(nullptr) {}
// Nothing to release: the constructor ignores its paths and leaves all three shader pointers null.
GLSLProgram::~GLSLProgram() {}
void GLSLProgram::Bind() {}
void GLSLProgram::Unbind() {}
void GLSLProgram::SetTextureUnitForSampler(const char*, int) {}
void GLSLProgram::SetUniformParameter(const char*, float, float, float, float) {}
void GLSLProgram::SetGeometryShaderSettings(unsigned int, unsigned int, int) {}
