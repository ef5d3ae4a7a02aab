#include "render/shader.h"

#include <climits>
#include <cstdio>
#include <initializer_list>

#include "render/gl_api.h"

namespace {
// Capacity of the buffer an info log is read into; a longer log is cut there.
constexpr int kInfoLogCapacity = 10000;
constexpr unsigned int kLoadFailed = 0xFFFFFFFFu;

// Every report goes out at once, so a reader of standard output sees them in order even if we crash later.
void report() { std::fflush(stdout); }

// The info log of a shader or a program, for a failed compile or link: its length, then the text, each
// report flushed. The two kinds of object differ only in the GL calls that read them.
void reportInfoLog(unsigned int id, void (*getParameter)(GLuint, GLenum, GLint*),
                   void (*getInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  GLint length = 0;
  getParameter(id, GL_INFO_LOG_LENGTH, &length);
  std::printf("InfoLog is %d long\n", length);
  report();
  char log[kInfoLogCapacity];
  GLsizei written = 0;
  log[0] = '\0';
  getInfoLog(id, kInfoLogCapacity, &written, log);
  std::printf("InfoLog:\n%s\n", log);
  report();
}

// Links the program unless one of its shader files could not be read, then reports. A compatibility
// context would link a vertex shader alone and fill in a fixed-function fragment stage, so a missing
// fragment file would pass as a working program; an unlinked program instead reports FAILED and cannot be
// bound, as for any other broken shader.
void linkAndReport(unsigned int program, bool every_file_read) {
  if (every_file_read) glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  std::printf("complete program linked %s\n", status == 1 ? "OK" : "FAILED");
  report();
  if (status != 1) reportInfoLog(program, glGetProgramiv, glGetProgramInfoLog);
}
}  // namespace

char* LoadTextFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  char* text = nullptr;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // A size we cannot take, or a file that does not read back completely (a folder, a short read), counts
  // as unreadable rather than as a partial source.
  if (size >= 0 && size < INT_MAX && std::fseek(file, 0, SEEK_SET) == 0) {
    text = new char[size + 1];
    const std::size_t got = size > 0 ? std::fread(text, 1, std::size_t(size), file) : 0;
    if (got != std::size_t(size) || std::ferror(file)) {
      delete[] text;
      text = nullptr;
    } else {
      text[size] = '\0';
    }
  }
  std::fclose(file);
  return text;
}

unsigned int LoadShader(unsigned int type, const char* path) {
  const unsigned int id = glCreateShader(type);
  char* source = LoadTextFile(path);
  if (!source) {
    std::printf("couldn't load shader file '%s'\n", path);
    report();
    glDeleteShader(id);
    return kLoadFailed;
  }
  const char* sources[1] = {source};
  glShaderSource(id, 1, sources, nullptr);
  glCompileShader(id);

  GLint status = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  std::printf("shader '%s' compiled %s\n", path, status == 1 ? "OK" : "FAILED");
  report();
  if (status != 1) {
    std::printf("shader:\n%s<END>\n", source);
    report();
    reportInfoLog(id, glGetShaderiv, glGetShaderInfoLog);
  }
  delete[] source;
  return id;
}

namespace {
bool everyFileRead(const GLSLProgram& program) {
  for (const GLSLShader* s : {program.vertexShader, program.geometryShader, program.fragmentShader})
    if (s && s->shaderId == kLoadFailed) return false;
  return true;
}
}  // namespace

GLSLShader::GLSLShader(unsigned int type, const char* path)
    : shaderType(type), shaderId(LoadShader(type, path)) {}

GLSLShader::~GLSLShader() {
  if (shaderId != kLoadFailed) glDeleteShader(shaderId);
}

GLSLProgram::GLSLProgram(const char* vertexPath, const char* geometryPath, const char* fragmentPath)
    : programId(0), vertexShader(nullptr), geometryShader(nullptr), fragmentShader(nullptr) {
  programId = glCreateProgram();
  if (vertexPath) {
    vertexShader = new GLSLShader(GL_VERTEX_SHADER, vertexPath);
    glAttachShader(programId, vertexShader->shaderId);
  }
  if (geometryPath) {
    geometryShader = new GLSLShader(GL_GEOMETRY_SHADER_EXT, geometryPath);
    glAttachShader(programId, geometryShader->shaderId);
  }
  if (fragmentPath) {
    fragmentShader = new GLSLShader(GL_FRAGMENT_SHADER, fragmentPath);
    glAttachShader(programId, fragmentShader->shaderId);
  }
  linkAndReport(programId, everyFileRead(*this));
}

GLSLProgram::~GLSLProgram() {
  GLSLShader** shaders[3] = {&vertexShader, &geometryShader, &fragmentShader};
  for (GLSLShader** s : shaders) {
    if (!*s) continue;
    glDetachShader(programId, (*s)->shaderId);
    delete *s;
    *s = nullptr;
  }
  glDeleteProgram(programId);
}

void GLSLProgram::Bind() { glUseProgram(programId); }

void GLSLProgram::Unbind() { glUseProgram(0); }

void GLSLProgram::SetTextureUnitForSampler(const char* name, int unit) {
  const GLint location = glGetUniformLocation(programId, name);
  if (location < 0) {
    std::printf("tex '%s' not found\n", name);
    report();
    return;
  }
  glUniform1iARB(location, unit);
}

void GLSLProgram::SetUniformParameter(const char* name, float a, float b, float c, float d) {
  const GLint location = glGetUniformLocation(programId, name);
  if (location < 0) {
    std::printf("param '%s' not found\n", name);
    report();
    return;
  }
  glUniform4fARB(location, a, b, c, d);
}

void GLSLProgram::SetGeometryShaderSettings(unsigned int inputType, unsigned int outputType,
                                            int verticesOut) {
  glProgramParameteriEXT(programId, GL_GEOMETRY_INPUT_TYPE_EXT, int(inputType));
  glProgramParameteriEXT(programId, GL_GEOMETRY_OUTPUT_TYPE_EXT, int(outputType));
  glProgramParameteriEXT(programId, GL_GEOMETRY_VERTICES_OUT_EXT, verticesOut);
  linkAndReport(programId, everyFileRead(*this));
}
