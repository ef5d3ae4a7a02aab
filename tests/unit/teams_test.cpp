// The teams of the parallel loops: their size for a given work, and threads that sleep between loops.
#include "formats/teams.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU time a team's other threads take while its first thread sleeps between short loops, as a share
// of the time they had: near 0 when they sleep, near 1 when they spin.
double idleShare() {
  const int team = 4;
  const int rounds = 40;
  const timespec gap{0, 2000000};  // 2 ms: shorter than any runtime's default spin
  int touched[team] = {};
  const auto wall = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  double slept = 0;
  const double all_before = cpuSeconds(RUSAGE_SELF), mine_before = cpuSeconds(RUSAGE_THREAD);
  for (int round = 0; round < rounds; ++round) {
#pragma omp parallel num_threads(team)
    touched[omp_get_thread_num()] += 1;
    const double start = wall();
    nanosleep(&gap, nullptr);
    slept += wall() - start;
  }
  const double others = (cpuSeconds(RUSAGE_SELF) - all_before) - (cpuSeconds(RUSAGE_THREAD) - mine_before);
  return others / ((team - 1) * slept);
}

// What a child of this test sees, started with the wait-policy variables of `environment` (NAME=VALUE
// words, every other one removed): the wait policy it ran with and its idle share.
struct Child {
  std::string policy;
  double idle_share = -1;
};
Child runChild(const std::string& environment) {
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return {};
  const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT -u KMP_BLOCKTIME " + environment +
                              " '" + exe + "' --idle-share";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return {};
  char policy[64] = {};
  Child child;
  if (std::fscanf(out, "%63s %lf", policy, &child.idle_share) != 2) child.idle_share = -1;
  child.policy = policy;
  pclose(out);
  return child;
}

TEST(Teams, OneThreadBelowTwiceTheShareElseTheWholeTeam) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(8);
  const struct {
    long work, per_thread;
    int team;
  } cases[] = {
      {0, 1000, 1},    {999, 1000, 1},      {1999, 1000, 1}, {2000, 1000, 8}, {7999, 1000, 8},
      {8000, 1000, 8}, {1L << 40, 1000, 8}, {1, 0, 1},       {2, 0, 8},      {5, -3, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(teamFor(c.work, c.per_thread), c.team) << c.work << " items, " << c.per_thread << " a thread";
  // A thread whose loops the program lowered (as the tile worker does) gets no more than that.
  omp_set_num_threads(3);
  EXPECT_EQ(teamFor(1L << 40, 1), 3);
  omp_set_num_threads(before);
}

TEST(SleepWhileIdle, ThreadsSleepBetweenLoopsUnlessTheUserChoosesOtherwise) {
  const struct {
    const char* environment;
    const char* policy;  // what the program runs with
  } cases[] = {
      {"", "PASSIVE"},
      {"OMP_WAIT_POLICY=ACTIVE", "ACTIVE"},
      {"GOMP_SPINCOUNT=1000", "-"},
      {"KMP_BLOCKTIME=0", "-"},
  };
  for (const auto& c : cases) {
    const Child child = runChild(c.environment);
    EXPECT_EQ(child.policy, c.policy) << "started with '" << c.environment << "'";
  }
  // The program's own policy: the idle threads take (almost) no CPU time.
  const Child passive = runChild("");
  EXPECT_GE(passive.idle_share, 0.0);
  EXPECT_LT(passive.idle_share, 0.3);
  // The measure sees spinning threads: the policy the user asks for is the one that runs. How much CPU a
  // spinning thread gets depends on what else the machine runs (on two busy cores a few per cent), so
  // the spinning team is only asked to take more than the sleeping one.
  const Child active = runChild("OMP_WAIT_POLICY=ACTIVE");
  EXPECT_GT(active.idle_share, passive.idle_share);
}

}  // namespace

// The program's own start (sleepWhileIdle first), and the child the tests above start: it prints the wait
// policy it runs with and the idle share of its threads.
int main(int argc, char** argv) {
  sleepWhileIdle();
  if (argc == 2 && std::strcmp(argv[1], "--idle-share") == 0) {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::printf("%s %.4f\n", policy ? policy : "-", idleShare());
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
