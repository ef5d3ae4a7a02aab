// A small wrapper around GLSL shader and program objects; reports every outcome on standard output.
#pragma once

// Reads a whole file into a new NUL-terminated array (release with delete[]), or null.
char* LoadTextFile(const char* path);
// Creates and compiles one shader; the failure value 0xFFFFFFFF when the file cannot be read.
unsigned int LoadShader(unsigned int type, const char* path);

class GLSLShader {
 public:
  GLSLShader(unsigned int type, const char* path);
  ~GLSLShader();
  unsigned int shaderType;
  unsigned int shaderId;
};

class GLSLProgram {
 public:
  GLSLProgram(const char* vertexPath, const char* geometryPath, const char* fragmentPath);
  ~GLSLProgram();
  void Bind();
  void Unbind();
  void SetTextureUnitForSampler(const char* name, int unit);
  void SetUniformParameter(const char* name, float a, float b, float c, float d);
  void SetGeometryShaderSettings(unsigned int inputType, unsigned int outputType, int verticesOut);

  unsigned int programId;
  GLSLShader* vertexShader;
  GLSLShader* geometryShader;
  GLSLShader* fragmentShader;
};
