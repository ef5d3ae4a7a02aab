#include "render/shader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <initializer_list>

#include "render/builtin_shaders.h"
#include "render/gl_api.h"
#include "transport/data_paths.h"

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
  // Only a regular file is read: O_NONBLOCK keeps a FIFO without a writer from blocking the open, and a
  // FIFO, a device or a folder counts as a file that cannot be read.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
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
  char* source = LoadTextFile(path);
  if (!source) {
    // The shader object is created and deleted as for a file that reads, so the GL sees the same calls.
    glDeleteShader(glCreateShader(type));
    std::printf("couldn't load shader file '%s'\n", path);
    report();
    return kLoadFailed;
  }
  const unsigned int id = CompileShaderSource(type, path, source);
  delete[] source;
  return id;
}

unsigned int CompileShaderSource(unsigned int type, const char* name, const char* source) {
  const unsigned int id = glCreateShader(type);
  const char* sources[1] = {source};
  glShaderSource(id, 1, sources, nullptr);
  glCompileShader(id);

  GLint status = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  std::printf("shader '%s' compiled %s\n", name, status == 1 ? "OK" : "FAILED");
  report();
  if (status != 1) {
    std::printf("shader:\n%s<END>\n", source);
    report();
    reportInfoLog(id, glGetShaderiv, glGetShaderInfoLog);
  }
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

GLSLShader::GLSLShader(unsigned int type, const char* name, const char* source)
    : shaderType(type), shaderId(CompileShaderSource(type, name, source)) {}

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

GLSLProgram::GLSLProgram(GLSLShader* vertex, GLSLShader* geometry, GLSLShader* fragment)
    : programId(0), vertexShader(vertex), geometryShader(geometry), fragmentShader(fragment) {
  programId = glCreateProgram();
  for (const GLSLShader* s : {vertexShader, geometryShader, fragmentShader})
    if (s) glAttachShader(programId, s->shaderId);
  linkAndReport(programId, everyFileRead(*this));
}

bool GLSLProgram::Linked() const {
  GLint status = 0;
  glGetProgramiv(programId, GL_LINK_STATUS, &status);
  return status == 1;
}

bool GLSLProgram::FirstMiss(const char* kind, const char* name) {
  return reportedMisses.insert(std::string(kind) + ' ' + name).second;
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
    if (FirstMiss("tex", name)) {
      std::printf("tex '%s' not found\n", name);
      report();
    }
    return;
  }
  glUniform1iARB(location, unit);
}

void GLSLProgram::SetUniformParameter(const char* name, float a, float b, float c, float d) {
  const GLint location = glGetUniformLocation(programId, name);
  if (location < 0) {
    if (FirstMiss("param", name)) {
      std::printf("param '%s' not found\n", name);
      report();
    }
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

namespace {
// Where one shader of the viewer comes from: a file (path) or the built-in copy (builtin not null).
struct ShaderOrigin {
  std::string path;
  const char* builtin = nullptr;
  std::string builtinName;  // "<built-in texture_blend.vp>"
};

// Anything under the name counts, as for the data files: a folder or a FIFO is then reported as a file
// that cannot be read, rather than silently passed over.
bool present(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

ShaderOrigin builtinShader(const char* name) {
  ShaderOrigin origin;
  origin.builtin = builtinShaderSource(name);
  origin.builtinName = std::string("<built-in ") + name + ">";
  return origin;
}

ShaderOrigin findShader(const std::string& data_dir, const char* name) {
  ShaderOrigin origin;
  if (present(name))
    origin.path = name;
  else if (!data_dir.empty() && present(dataFilePath(data_dir, name)))
    origin.path = dataFilePath(data_dir, name);
  else
    origin = builtinShader(name);
  return origin;
}

GLSLShader* makeShader(unsigned int type, const ShaderOrigin& origin) {
  if (origin.builtin) return new GLSLShader(type, origin.builtinName.c_str(), origin.builtin);
  return new GLSLShader(type, origin.path.c_str());
}

GLSLProgram* buildProgram(const ShaderOrigin& vertex, const ShaderOrigin& fragment) {
  // One after the other, so the reports come in the vertex, fragment order.
  GLSLShader* const vertex_shader = makeShader(GL_VERTEX_SHADER, vertex);
  GLSLShader* const fragment_shader = makeShader(GL_FRAGMENT_SHADER, fragment);
  return new GLSLProgram(vertex_shader, nullptr, fragment_shader);
}
}  // namespace

GLSLProgram* createViewerProgram(const std::string& data_dir) {
  const char* kVertex = "texture_blend.vp";
  const char* kFragment = "texture_blend.fp";
  const ShaderOrigin vertex = findShader(data_dir, kVertex);
  const ShaderOrigin fragment = findShader(data_dir, kFragment);
  GLSLProgram* program = buildProgram(vertex, fragment);
  if (program->Linked() || (vertex.builtin && fragment.builtin)) return program;
  // The files' program cannot draw: the reports above say why, and the built-in program draws instead.
  std::printf("using the built-in shader program instead\n");
  report();
  delete program;
  return buildProgram(builtinShader(kVertex), builtinShader(kFragment));
}
