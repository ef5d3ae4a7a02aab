// The viewer on a machine whose cores are all busy: a headless solve of 100 iterations and a headless
// relight of a 16 × 12 → 20 × 15 scene, each against the same run on one thread (OMP_NUM_THREADS=1) on the
// same busy machine. The benchmark starts one spinning process per core before the timed runs and ends
// them after. The viewer starts with the wait-policy variables taken out of its environment, so what runs
// is the program's own choice. Small work on every core with threads that spin while they wait was 150
// times slower than one thread here; the target is 3 times. The check: both runs write the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_run.h"
#include "formats/npy.h"

extern char** environ;

namespace {

std::string folder;  // the data set, the pattern, the target and the outputs

// Processes that keep every core busy from the constructor to the destructor.
class BusyCores {
 public:
  explicit BusyCores(int count) {
    for (int n = 0; n < count; ++n) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// Runs `args` with this environment, the wait-policy variables and those of `extra` (NAME=VALUE) taken
// out and `extra` put in; true when it exits 0.
bool run(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
  std::vector<std::string> dropped = {"OMP_WAIT_POLICY=", "GOMP_SPINCOUNT=", "KMP_BLOCKTIME="};
  for (const std::string& e : extra) dropped.push_back(e.substr(0, e.find('=') + 1));
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const std::string& name : dropped) drop = drop || entry.rfind(name, 0) == 0;
    if (!drop) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), extra.begin(), extra.end());
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr), envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One headless run (`mode` and its file, writing `out`), with the program's own threads against one
// thread, while every core is busy.
void timeBusy(benchmark::State& state, const std::string& label, const std::vector<std::string>& mode) {
  const auto command = [&](const std::string& out) {
    std::vector<std::string> args = {LTVIEW_BINARY};
    args.insert(args.end(), mode.begin(), mode.end());
    args.insert(args.end(), {"--out", folder + "/" + out, folder + "/data"});
    return args;
  };
  bool ran = true;
  {
    // In check mode one spinning process is enough to run this code; the figures mean nothing there.
    const BusyCores busy(bench::checkMode() ? 1 : int(sysconf(_SC_NPROCESSORS_ONLN)));
    bench::timeAgainst(
        state, label, [&] { ran = run(command("all.npy"), {}) && ran; },
        [&] { ran = run(command("one.npy"), {"OMP_NUM_THREADS=1"}) && ran; }, bench::Ratio::kTimePerReference,
        bench::atMost(3.0));
  }
  const std::string all = contents(folder + "/all.npy"), one = contents(folder + "/one.npy");
  bench::check(state, label + ": both runs write the same bytes", ran && !all.empty() && all == one);
}

void BM_SolveOnBusyCores(benchmark::State& state) {
  timeBusy(state, "100 solver iterations on busy cores, 16x12 -> 20x15 vs one thread on busy cores",
           {"--solve", folder + "/target.npy", "--iterations", "100", "--tolerance", "0"});
}

void BM_RelightOnBusyCores(benchmark::State& state) {
  timeBusy(state, "headless relight on busy cores, 16x12 -> 20x15 vs one thread on busy cores",
           {"--relight", folder + "/pattern.npy"});
}

// The scene from ltscene beside the viewer, a pattern of bars, and the pattern's relit image as the
// solver's target.
bool makeFiles() {
  char pattern[] = "/tmp/ltview_busy_bench_XXXXXX";
  if (!mkdtemp(pattern)) return false;
  folder = pattern;
  std::string ltscene = LTVIEW_BINARY;
  ltscene = ltscene.substr(0, ltscene.rfind('/') + 1) + "ltscene";
  if (!run({ltscene, "scene", folder + "/data", "--input", "16x12", "--output", "20x15", "--format", "npy"}, {}))
    return false;
  std::vector<float> bars(16 * 12 * 3);
  for (std::size_t k = 0; k < bars.size(); ++k) bars[k] = (k / 3 / 12) % 4 < 2 ? 0.2f : 0.9f;
  std::string error;
  if (!writeNpyFloat32(folder + "/pattern.npy", {16, 12, 3}, bars.data(), 1, &error)) return false;
  return run({LTVIEW_BINARY, "--relight", folder + "/pattern.npy", "--out", folder + "/target.npy",
              folder + "/data"},
             {});
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  const bool made = makeFiles();
  if (!made) std::printf("busy_bench: cannot make the data set in %s\n", folder.c_str());
  const auto unmade = [](benchmark::State& state) { bench::fail(state, "no data set"); };
  if (made) {
    bench::add("BM_SolveOnBusyCores", BM_SolveOnBusyCores, 5);
    bench::add("BM_RelightOnBusyCores", BM_RelightOnBusyCores, 5);
  } else {
    bench::add("BM_SolveOnBusyCores", unmade, 1);
  }
  const int status = bench::runAll();
  if (!folder.empty()) run({"/bin/rm", "-rf", folder}, {});
  return status;
}
