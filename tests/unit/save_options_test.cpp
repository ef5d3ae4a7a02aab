// The saving and scripting options: taken out of the command line, the rest left in order.
#include "app/save_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row of the table runs takeSaveOptions on a freshly built argv. A row with ok set is checked
// for the five option strings and the arguments left over; otherwise only the error text is
// compared, so expected and left stay empty there.
struct Case {
  std::vector<std::string> args;  // after the program name
  bool ok;
  // Filled by position in the rows: save_dir, pattern, relight, out, data_dir.
  SaveOptions expected;           // when ok
  std::vector<std::string> left;  // arguments left, after the program name
  std::string error;              // when not ok
};

TEST(SaveOptions, Table) {
  const std::vector<Case> cases = {
      {{}, true, {}, {}, ""},
      {{"--save-dir", "out"}, true, {"out", "", "", "", ""}, {}, ""},
      {{"-display", ":3", "--save-dir=out", "--pattern", "p.png", "-sync"},
       true,
       {"out", "p.png", "", "", ""},
       {"-display", ":3", "-sync"},
       ""},
      {{"--relight", "p.npy", "--out", "o.npy"}, true, {"", "", "p.npy", "o.npy", ""}, {}, ""},
      {{"data", "--relight=p.npy", "--out=o.npy"}, true, {"", "", "p.npy", "o.npy", "data"}, {}, ""},
      {{"--save-dir"}, false, {}, {}, "--save-dir needs a value"},
      {{"--pattern="}, false, {}, {}, "--pattern needs a value"},
      {{"--relight", "p.npy"}, false, {}, {}, "--relight needs --out FILE.npy"},
      {{"--out", "o.npy"}, false, {}, {}, "--out needs --relight PATTERN"},
      {{"--relight", "p.npy", "--out", "o.npy", "a", "b"},
       false,
       {},
       {},
       "--relight takes one data folder, not 2"},
      {{"--save-directory", "x"}, true, {}, {"--save-directory", "x"}, ""},  // not ours: left for GLUT
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"ltview"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete: a later insertion could reallocate it and
    // leave argv dangling.
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // Counted from storage, so the closing null is not included, as in main.
    int argc = int(storage.size());
    SaveOptions options;
    std::string error;
    const std::string label = testing::PrintToString(c.args);
    ASSERT_EQ(takeSaveOptions(&argc, argv.data(), &options, &error), c.ok) << label;
    if (!c.ok) {
      EXPECT_EQ(error, c.error) << label;
      continue;
    }
    EXPECT_EQ(options.save_dir, c.expected.save_dir) << label;
    EXPECT_EQ(options.pattern, c.expected.pattern) << label;
    EXPECT_EQ(options.relight, c.expected.relight) << label;
    EXPECT_EQ(options.out, c.expected.out) << label;
    EXPECT_EQ(options.data_dir, c.expected.data_dir) << label;
    // Fatal, because the loop below indexes argv by the expected count. In the "-display" row argc
    // goes from 7 to 4: the program name and three arguments.
    ASSERT_EQ(argc, int(c.left.size()) + 1) << label;
    for (std::size_t k = 0; k < c.left.size(); ++k) EXPECT_EQ(argv[k + 1], c.left[k]) << label;
    // The closing null has to move down with argc, in that row from argv[7] to argv[4].
    EXPECT_EQ(argv[argc], nullptr) << label;
  }
}

}  // namespace
