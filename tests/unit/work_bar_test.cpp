// When the output view's work bar shows: only once work has run for 0.3 s, filled to its share, and gone
// as soon as it ends.
#include "views/work_bar.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WorkBar, ShowsOnlyForWorkThatHasRunForTheDelay) {
  struct Step {
    bool busy;
    double fraction, now;
    double share;  // what the bar shows, -1 none
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing runs", {{false, 0, 0, -1}, {false, 0, 5, -1}}},
      {"a short relight", {{true, 0, 10, -1}, {true, 0.5, 10.29, -1}, {false, 1, 10.35, -1}}},
      {"a long relight",
       {{true, 0, 10, -1}, {true, 0.25, 10.3, 0.25}, {true, 0.75, 11, 0.75}, {false, 1, 11.1, -1}}},
      {"the wait counts from the first frame that saw it",
       {{false, 0, 10, -1}, {true, 0, 10.2, -1}, {true, 0.1, 10.4, -1}, {true, 0.2, 10.5, 0.2}}},
      {"work after work waits again",
       {{true, 0, 1, -1}, {true, 0.5, 2, 0.5}, {false, 0, 2.1, -1}, {true, 0, 2.2, -1}, {true, 0, 2.6, 0}}},
      {"a share past the ends is held to them", {{true, -0.5, 0, -1}, {true, -0.5, 1, 0}, {true, 1.5, 2, 1}}},
  };
  for (const Case& c : cases) {
    WorkBarState state;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      EXPECT_EQ(workBarShare(&state, s.busy, s.fraction, s.now), s.share) << c.name << ", step " << k;
    }
  }
}

}  // namespace
