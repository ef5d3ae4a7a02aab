// The shader program's reports on standard output, in order, for good, missing and broken shader files,
// and a frame drawn with a program that did not link.
#include "render/shader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/main_render.h"

namespace {
float zeroMatrix(long, long, int) { return 0.0f; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Takes `text` off the front of `rest`; false when rest does not start with it.
bool take(std::string& rest, const std::string& text) {
  if (rest.compare(0, text.size(), text) != 0) return false;
  rest.erase(0, text.size());
  return true;
}

// Takes "InfoLog is N long\nInfoLog:\n<log>\n" off the front of `rest`, the log running up to `next` (or
// to the end when next is empty). Stores N.
bool takeInfoLog(std::string& rest, const std::string& next, int* length) {
  int n = -1, used = 0;
  if (std::sscanf(rest.c_str(), "InfoLog is %d long\n%n", &n, &used) != 1 || used == 0 || n < 0) return false;
  rest.erase(0, used);
  if (!take(rest, "InfoLog:\n")) return false;
  const std::size_t end = next.empty() ? rest.size() : rest.find(next);
  if (end == std::string::npos || end == 0 || rest[end - 1] != '\n') return false;
  rest.erase(0, end);
  *length = n;
  return true;
}

const char* kBrokenFragment = "#version 110\nvoid main() {\n  gl_FragColor = vec4(1.0) +;\n}\n";

const char* kNoSamplers =
    "tex 'RAMP_R' not found\n"
    "tex 'RAMP_G' not found\n"
    "tex 'RAMP_B' not found\n"
    "tex 'IMG' not found\n";

// What one main view frame in mode 1 prints with the given program as the viewer's shader.
std::string frameOutput(GLSLProgram* program) {
  GLSLProgram* const good = shader;
  shader = program;
  resetViewerState();
  mode = 1;
  testing::internal::CaptureStdout();
  renderScenemain();
  const std::string out = testing::internal::GetCapturedStdout();
  shader = good;
  return out;
}

// Each test works in a fresh folder of its own, with the shader files it writes there.
class ShaderProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(zeroMatrix);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void SetUp() override {
    char tmpl[] = "/tmp/ltview_shader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    glutSetWindow(mainView);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_dir_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void copyShippedShader(const char* name) {
    writeFile(name, readFile(std::string(LTVIEW_SOURCE_DIR) + "/shaders/" + name));
  }
  // Builds the program as start-up does and returns what it printed.
  std::string buildProgram(GLSLProgram** program) {
    testing::internal::CaptureStdout();
    *program = new GLSLProgram("texture_blend.vp", nullptr, "texture_blend.fp");
    return testing::internal::GetCapturedStdout();
  }
  std::string dir_, old_dir_;
};

TEST_F(ShaderProgram, ShippedFilesCompileAndLinkWithThreeReportsOnly) {
  copyShippedShader("texture_blend.vp");
  copyShippedShader("texture_blend.fp");
  GLSLProgram* program = nullptr;
  EXPECT_EQ(buildProgram(&program),
            "shader 'texture_blend.vp' compiled OK\n"
            "shader 'texture_blend.fp' compiled OK\n"
            "complete program linked OK\n");
  // Every sampler the main view sets exists, so a frame's assignments print nothing.
  testing::internal::CaptureStdout();
  program->Bind();
  for (const char* name : {"RAMP_R", "RAMP_G", "RAMP_B", "IMG"}) program->SetTextureUnitForSampler(name, 1);
  program->SetTextureUnitForSampler("NOPE", 2);
  program->SetUniformParameter("gain", 1, 2, 3, 4);
  program->Unbind();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tex 'NOPE' not found\nparam 'gain' not found\n");
  const unsigned int vertex_id = program->vertexShader->shaderId;
  EXPECT_EQ(program->geometryShader, nullptr);
  EXPECT_EQ(program->vertexShader->shaderType, unsigned(GL_VERTEX_SHADER));
  EXPECT_EQ(program->fragmentShader->shaderType, unsigned(GL_FRAGMENT_SHADER));
  EXPECT_TRUE(glIsShader(vertex_id));
  delete program;
  EXPECT_FALSE(glIsShader(vertex_id)) << "the destructor deletes its shader objects";
}

TEST_F(ShaderProgram, MissingShaderFilesAreReportedAndTheLinkFails) {
  const struct {
    const char* name;
    bool vertex_present, fragment_present;
    const char* reports;
  } cases[] = {
      {"fragment file missing", true, false,
       "shader 'texture_blend.vp' compiled OK\n"
       "couldn't load shader file 'texture_blend.fp'\n"
       "complete program linked FAILED\n"},
      {"vertex file missing", false, true,
       "couldn't load shader file 'texture_blend.vp'\n"
       "shader 'texture_blend.fp' compiled OK\n"
       "complete program linked FAILED\n"},
      {"run folder without shaders", false, false,
       "couldn't load shader file 'texture_blend.vp'\n"
       "couldn't load shader file 'texture_blend.fp'\n"
       "complete program linked FAILED\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("texture_blend.vp");
    std::remove("texture_blend.fp");
    if (c.vertex_present) copyShippedShader("texture_blend.vp");
    if (c.fragment_present) copyShippedShader("texture_blend.fp");
    GLSLProgram* program = nullptr;
    const std::string out = buildProgram(&program);
    std::string rest = out;
    int length = 0;
    EXPECT_TRUE(take(rest, c.reports) && takeInfoLog(rest, "", &length) && rest.empty()) << out;
    // A file that did not load leaves the failure value as its shader's id.
    EXPECT_EQ(program->vertexShader->shaderId == 0xFFFFFFFFu, !c.vertex_present);
    EXPECT_EQ(program->fragmentShader->shaderId == 0xFFFFFFFFu, !c.fragment_present);
    GLint linked = 1;
    glGetProgramiv(program->programId, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 0);
    // One shader alone, or none, is no program: it cannot be used, and a frame of mode 1 says so.
    EXPECT_EQ(frameOutput(program), kNoSamplers);
    delete program;
  }
}

TEST_F(ShaderProgram, SyntaxErrorPrintsTheSourceAndLogAndTheViewerGoesOn) {
  copyShippedShader("texture_blend.vp");
  writeFile("texture_blend.fp", kBrokenFragment);
  GLSLProgram* program = nullptr;
  const std::string out = buildProgram(&program);
  std::string rest = out;
  int compile_log = 0, link_log = 0;
  ASSERT_TRUE(take(rest, std::string("shader 'texture_blend.vp' compiled OK\n"
                                     "shader 'texture_blend.fp' compiled FAILED\n"
                                     "shader:\n") +
                             kBrokenFragment + "<END>\n") &&
              takeInfoLog(rest, "complete program linked FAILED\n", &compile_log) &&
              take(rest, "complete program linked FAILED\n") && takeInfoLog(rest, "", &link_log) &&
              rest.empty())
      << out;
  EXPECT_GT(compile_log, 1) << "the compiler explains the error";

  // A frame of mode 1 still binds it and sets the samplers; each look-up fails and says so, in order.
  EXPECT_EQ(frameOutput(program), kNoSamplers);
  delete program;
}

TEST_F(ShaderProgram, RelinkingReportsAgain) {
  copyShippedShader("texture_blend.vp");
  copyShippedShader("texture_blend.fp");
  GLSLProgram* program = nullptr;
  buildProgram(&program);
  testing::internal::CaptureStdout();
  program->SetGeometryShaderSettings(GL_TRIANGLES, GL_TRIANGLE_STRIP, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "complete program linked OK\n");
  delete program;
}

TEST_F(ShaderProgram, TextFilesAreReadWholeOrNotAtAll) {
  writeFile("empty.txt", "");
  writeFile("bytes.txt", std::string("a\0b\r\nc", 6));
  char* empty = LoadTextFile("empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  delete[] empty;

  char* bytes = LoadTextFile("bytes.txt");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, 7), std::string("a\0b\r\nc\0", 7));  // binary read, NUL after the end
  delete[] bytes;

  EXPECT_EQ(LoadTextFile("missing.txt"), nullptr);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  EXPECT_EQ(LoadTextFile("folder"), nullptr) << "a folder opens but cannot be read";

  // An unreadable shader: reported, no object left behind, the failure value returned.
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadShader(GL_FRAGMENT_SHADER, "folder"), 0xFFFFFFFFu);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "couldn't load shader file 'folder'\n");

  // An empty shader file is handed to the compiler as an empty string: one compile report.
  testing::internal::CaptureStdout();
  const unsigned int id = LoadShader(GL_VERTEX_SHADER, "empty.txt");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(out.rfind("shader 'empty.txt' compiled ", 0), 0u) << out;
  glDeleteShader(id);
}
TEST_F(ShaderProgram, AMissingSamplerIsReportedOncePerName) {
  GLSLProgram* program = nullptr;
  buildProgram(&program);  // no files here: nothing links
  EXPECT_EQ(frameOutput(program), kNoSamplers);
  EXPECT_EQ(frameOutput(program), "") << "a later frame repeats nothing";
  testing::internal::CaptureStdout();
  program->SetUniformParameter("gain", 1, 2, 3, 4);
  program->SetUniformParameter("gain", 1, 2, 3, 4);
  program->SetTextureUnitForSampler("gain", 1);  // the same name as a sampler is another line
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "param 'gain' not found\ntex 'gain' not found\n");
  delete program;
}

TEST_F(ShaderProgram, ViewerProgramComesFromTheWorkingDirectoryTheDataFolderOrTheBuiltInCopy) {
  ASSERT_EQ(mkdir("data", 0700), 0);
  writeFile("data/texture_blend.vp", readFile(std::string(LTVIEW_SOURCE_DIR) + "/shaders/texture_blend.vp"));
  copyShippedShader("texture_blend.fp");
  const struct {
    const char* name;
    const char* data_dir;
    const char* reports;
  } cases[] = {
      {"vertex from the data folder, fragment from here", "data",
       "shader 'data/texture_blend.vp' compiled OK\n"
       "shader 'texture_blend.fp' compiled OK\n"
       "complete program linked OK\n"},
      {"no data folder: the built-in vertex shader", "",
       "shader '<built-in texture_blend.vp>' compiled OK\n"
       "shader 'texture_blend.fp' compiled OK\n"
       "complete program linked OK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    GLSLProgram* program = createViewerProgram(c.data_dir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.reports);
    EXPECT_TRUE(program->Linked());
    EXPECT_EQ(frameOutput(program), "");
    delete program;
  }
}

TEST_F(ShaderProgram, BrokenFilesFallBackToTheBuiltInProgramWhichDraws) {
  // The broken fragment file here, a FIFO as the vertex file: neither may block or stop the viewer.
  writeFile("texture_blend.fp", kBrokenFragment);
  ASSERT_EQ(mkfifo("texture_blend.vp", 0600), 0);
  testing::internal::CaptureStdout();
  GLSLProgram* program = createViewerProgram("");
  const std::string out = testing::internal::GetCapturedStdout();
  std::string rest = out;
  int compile_log = 0, link_log = 0;
  ASSERT_TRUE(take(rest, std::string("couldn't load shader file 'texture_blend.vp'\n"
                                     "shader 'texture_blend.fp' compiled FAILED\n"
                                     "shader:\n") +
                             kBrokenFragment + "<END>\n") &&
              takeInfoLog(rest, "complete program linked FAILED\n", &compile_log) &&
              take(rest, "complete program linked FAILED\n") &&
              takeInfoLog(rest, "using the built-in shader program instead\n", &link_log) &&
              take(rest,
                   "using the built-in shader program instead\n"
                   "shader '<built-in texture_blend.vp>' compiled OK\n"
                   "shader '<built-in texture_blend.fp>' compiled OK\n"
                   "complete program linked OK\n") &&
              rest.empty())
      << out;
  ASSERT_TRUE(program->Linked());
  EXPECT_EQ(frameOutput(program), "") << "every sampler exists in the built-in program";
  delete program;
}

}  // namespace
