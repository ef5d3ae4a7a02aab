// A small wrapper around GLSL shader and program objects; reports every outcome on standard output.
#pragma once

#include <set>
#include <string>

// Reads a whole file into a new NUL-terminated array (release with delete[]), or null.
char* LoadTextFile(const char* path);
// Creates and compiles one shader; the failure value 0xFFFFFFFF when the file cannot be read.
unsigned int LoadShader(unsigned int type, const char* path);
// Creates and compiles one shader from `source`, reported under `name` exactly as LoadShader reports a
// file.
unsigned int CompileShaderSource(unsigned int type, const char* name, const char* source);

class GLSLShader {
 public:
  GLSLShader(unsigned int type, const char* path);
  GLSLShader(unsigned int type, const char* name, const char* source);  // from text, reported as `name`
  ~GLSLShader();
  unsigned int shaderType;
  unsigned int shaderId;
};

class GLSLProgram {
 public:
  GLSLProgram(const char* vertexPath, const char* geometryPath, const char* fragmentPath);
  // From shaders made already (each may be null), which the program then owns: attaches, links, reports.
  GLSLProgram(GLSLShader* vertex, GLSLShader* geometry, GLSLShader* fragment);
  ~GLSLProgram();
  bool Linked() const;
  void Bind();
  void Unbind();
  void SetTextureUnitForSampler(const char* name, int unit);
  void SetUniformParameter(const char* name, float a, float b, float c, float d);
  void SetGeometryShaderSettings(unsigned int inputType, unsigned int outputType, int verticesOut);

  unsigned int programId;
  GLSLShader* vertexShader;
  GLSLShader* geometryShader;
  GLSLShader* fragmentShader;

 private:
  // Names already reported as not found: a frame that looks them up again prints nothing more.
  bool FirstMiss(const char* kind, const char* name);
  std::set<std::string> reportedMisses;
};

// The viewer's texture_blend program. Each of texture_blend.vp and texture_blend.fp comes from the working
// directory, else from the data folder `data_dir` ("" for none), else from the copy built into the
// program ("<built-in texture_blend.vp>" in the reports). When the program from the files does not link,
// the built-in program is built and used instead, so the matrix still draws.
GLSLProgram* createViewerProgram(const std::string& data_dir);
