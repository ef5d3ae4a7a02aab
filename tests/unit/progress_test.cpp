// The progress line: when it first shows, how often it changes, how it ends, and that it stays silent
// where standard error is no terminal.
#include "formats/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/value_file.h"
#include "temp_dir.h"

namespace {

// A clock the test moves by hand.
struct FakeClock {
  double now = 100.0;
  ProgressTiming timing(double delay = 0.5, double interval = 0.1) {
    return {delay, interval, [this] { return now; }};
  }
};

// Everything written to a temporary stream.
struct Captured {
  FILE* stream = std::tmpfile();
  ~Captured() { std::fclose(stream); }
  std::string text() {
    std::fflush(stream);
    std::rewind(stream);
    std::string all;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) all.append(buffer, got);
    return all;
  }
};

// The percentages the line showed, in order: the number after each "\r<label> ".
std::vector<int> percentagesShown(const std::string& text, const std::string& label) {
  std::vector<int> shown;
  const std::string mark = "\r" + label + " ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
    shown.push_back(std::atoi(text.c_str() + at + mark.size()));
  return shown;
}

const std::string kBlank = "\r" + std::string(std::strlen("loading T.npy 100%"), ' ') + "\r";

TEST(Progress, ShowsOnlyOnceTheWorkHasLastedTheDelay) {
  struct Case {
    double step;             // seconds between two adds of 1 unit of 10
    std::vector<int> shown;  // the percentages the line showed
  };
  // Steps of whole binary fractions, so that the clock lands on the delay exactly.
  const Case cases[] = {
      {0.03125, {}},        // all done after 0.3125 s: never shown, not even blanks
      {0.0625, {80, 100}},  // the eighth add lands on the delay; the ninth comes too soon after it
      {0.25, {20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    Captured out;
    {
      Progress progress(out.stream, "loading T.npy", 10, clock.timing());
      for (int k = 0; k < 10; ++k) {
        clock.now += c.step;
        progress.add(1);
      }
    }
    const std::string text = out.text();
    EXPECT_EQ(percentagesShown(text, "loading T.npy"), c.shown) << "step " << c.step << ": " << text;
    if (c.shown.empty()) {
      EXPECT_EQ(text, "") << "step " << c.step;
    }
  }
}

TEST(Progress, UpdatesAtMostOnceAnInterval) {
  FakeClock clock;
  Captured out;
  {
    Progress progress(out.stream, "loading T.npy", 200, clock.timing());
    // One unit every 10 ms for 2 s: a new percentage every 20 ms, five times the rate the line may change.
    for (int k = 0; k < 200; ++k) {
      clock.now += 0.01;
      progress.add(1);
    }
  }
  const std::vector<int> shown = percentagesShown(out.text(), "loading T.npy");
  // From 0.5 s to 2 s one update every 0.1 s: 16, give or take the clock's rounding, the last 100 %.
  EXPECT_LE(shown.size(), 17u);
  EXPECT_GE(shown.size(), 15u);
  ASSERT_FALSE(shown.empty());
  EXPECT_GE(shown.front(), 24);
  EXPECT_LE(shown.front(), 26);
  EXPECT_EQ(shown.back(), 100);
  for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k - 1], shown[k]) << "update " << k;
}

TEST(Progress, EndsWithTheFinalPercentageAndBlanks) {
  FakeClock clock;
  Captured out;
  Progress progress(out.stream, "loading T.npy", 4, clock.timing());
  clock.now += 1.0;
  progress.add(1);  // 25 %, shown
  clock.now += 0.01;
  progress.add(3);  // 100 %, too soon after
  EXPECT_EQ(out.text(), "\rloading T.npy  25%");
  progress.finish();
  EXPECT_EQ(out.text(), "\rloading T.npy  25%\rloading T.npy 100%" + kBlank);
  progress.finish();  // once only; adds after it show nothing
  progress.add(1);
  EXPECT_EQ(out.text(), "\rloading T.npy  25%\rloading T.npy 100%" + kBlank);
  EXPECT_EQ(progress.done(), 5);
}

TEST(Progress, WorkThatStopsHalfWayIsBlankedAtItsPercentage) {
  FakeClock clock;
  Captured out;
  {
    Progress progress(out.stream, "loading T.h5", 10, clock.timing());
    clock.now += 0.7;
    progress.add(3);
    clock.now += 0.01;
    progress.add(1);  // the read fails here: the line ends at 40 %, before the error is printed
  }
  EXPECT_EQ(out.text(), "\rloading T.h5  30%\rloading T.h5  40%\r" +
                            std::string(std::strlen("loading T.h5 100%"), ' ') + "\r");
}

TEST(Progress, ManyThreadsCountEveryUnitAndTheLineNeverGoesBack) {
  Captured out;
  constexpr int kThreads = 8, kAdds = 20000;
  {
    Progress progress(out.stream, "loading T.npy", long(kThreads) * kAdds, ProgressTiming{0.0, 0.0, {}});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&progress] {
        for (int k = 0; k < kAdds; ++k) progress.add(1);
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(progress.done(), long(kThreads) * kAdds);
  }
  const std::string text = out.text();
  const std::vector<int> shown = percentagesShown(text, "loading T.npy");
  ASSERT_FALSE(shown.empty());
  for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k - 1], shown[k]) << "update " << k;
  EXPECT_EQ(shown.back(), 100);
  EXPECT_EQ(text.substr(text.size() - kBlank.size()), kBlank);
}

TEST(Progress, DelayComesFromTheEnvironmentWhenItIsANumber) {
  struct Case {
    const char* value;  // null: unset
    double delay;
  };
  const Case cases[] = {{nullptr, 0.5}, {"0", 0.0}, {"2.5", 2.5}, {"soon", 0.5}, {"-1", 0.5}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("LTVIEW_PROGRESS_DELAY", c.value, 1);
    else
      ::unsetenv("LTVIEW_PROGRESS_DELAY");
    const ProgressTiming timing = defaultProgressTiming();
    EXPECT_EQ(timing.delay, c.delay) << (c.value ? c.value : "unset");
    EXPECT_EQ(timing.interval, 0.1);
  }
  ::unsetenv("LTVIEW_PROGRESS_DELAY");
}

// Loads a text file with the default options, standard error being `target`, and returns what reached
// `reader`, the other end.
std::string stderrOfALoad(int target, int reader, const std::string& path) {
  const int saved = ::dup(2);
  ::dup2(target, 2);
  ::close(target);
  LoadOptions options;  // the stream and timing as the viewer has them
  options.progress_timing.delay = 0.0;
  std::vector<float> dst(2000);
  std::string error;
  const bool loaded = loadValueFile(path.c_str(), 2000, dst.data(), 1, nullptr, &error, options);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_TRUE(loaded) << error;
  std::string got;
  char buffer[4096];
  ::fcntl(reader, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
  ::close(reader);
  return got;
}

TEST(Progress, TheViewersLineReachesATerminalAndNothingElse) {
  TempDir dir;
  std::string contents;
  for (int n = 0; n < 2000; ++n) contents += "0.5\n";
  const std::string path = dir.file("TR.txt", contents);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_EQ(stderrOfALoad(pipe_ends[1], pipe_ends[0], path), "") << "a pipe is no terminal";

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string shown = stderrOfALoad(terminal, master, path);
  EXPECT_NE(shown.find("loading TR.txt 100%"), std::string::npos) << shown;
}

}  // namespace
