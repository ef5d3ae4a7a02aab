#include "formats/teams.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

void sleepWhileIdle() {
  for (const char* chosen : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "KMP_BLOCKTIME"})
    if (std::getenv(chosen)) return;
  setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
  // LLVM's runtime (the only one with this entry point) has not read its environment yet.
  if (dlsym(RTLD_DEFAULT, "__kmpc_fork_call")) return;
  // GCC's has: the process starts again with the variable set, so it comes back here no more. The command
  // line is the one the process was started with, whatever main has taken off its argv since. Where the
  // program cannot start itself again (no /proc), its threads spin as they did.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<char*> args;
  for (std::size_t at = 0; at < line.size();) {
    args.push_back(const_cast<char*>(line.c_str() + at));
    const std::size_t end = line.find('\0', at);
    at = end == std::string::npos ? line.size() : end + 1;
  }
  // The binary by its path, not /proc/self/exe itself: under valgrind that names valgrind's own tool, and
  // readlink names the program valgrind runs.
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (args.empty() || length <= 0) return;
  exe[length] = '\0';
  args.push_back(nullptr);
  execv(exe, args.data());
}
