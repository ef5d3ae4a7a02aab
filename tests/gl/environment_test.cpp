// The display check against real X servers: the one the tests run on (with GLX), one started here without
// GLX, and a display that does not open; each refusal is one line naming the display.
#include "app/environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// An X server without the GLX extension, on a display of its own, ended with the test.
class ServerWithoutGlx {
 public:
  ServerWithoutGlx() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 5);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "5", "-extension", "GLX", "-screen", "0", "64x64x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a newline once it accepts connections.
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number_ += c;
    close(fds[0]);
  }
  ~ServerWithoutGlx() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display() const { return ":" + number_; }
  bool started() const { return pid_ > 0 && !number_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

bool check(const std::string& display, std::string* error) {
  WindowSystemOptions window_system;
  window_system.display = display;
  const bool ok = checkDisplay(window_system, error);
  closeCheckedDisplay();
  return ok;
}

TEST(DisplayCheck, RefusesADisplayWithoutGlxAndOneThatDoesNotOpen) {
  std::string error;
  const char* ours = std::getenv("DISPLAY");
  ASSERT_NE(ours, nullptr);
  EXPECT_TRUE(check(ours, &error)) << error;  // the tests' own server offers GLX

  ServerWithoutGlx bare;
  ASSERT_TRUE(bare.started()) << "no Xvfb without GLX";
  EXPECT_FALSE(check(bare.display(), &error));
  EXPECT_EQ(error, "display '" + bare.display() + "' has no OpenGL (GLX)");

  EXPECT_FALSE(check(":31999", &error));
  EXPECT_EQ(error, "cannot open display ':31999'");
}

}  // namespace
