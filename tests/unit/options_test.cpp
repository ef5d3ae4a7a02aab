// The viewer's command line: a table of command lines and what each must give.
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses "ltview ARGS..."; `joined` gets the arguments for the failure messages.
bool parse(const std::vector<const char*>& args, Options* options, std::string* error, std::string* joined) {
  // parseOptions takes its words the way main does, so the program name has to sit at index 0;
  // without it the first real argument would be skipped as the name. For {"-h"} the count passed
  // on is 2. Only pointers are copied, which is fine here because the words are string literals.
  std::vector<const char*> argv{"ltview"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Filled before the parse, so the text is there whatever the verdict. Callers may put the call
  // inside an assertion and still stream the string after it, as gtest evaluates the compared
  // values before it builds the message.
  joined->clear();
  for (const char* a : args) *joined += std::string(a) + " ";
  return parseOptions(int(argv.size()), argv.data(), options, error);
}

// One row of the table below. On a refused row only `error` is compared, so the flags and data_dir
// there are fillers; on an accepted row `error` is not looked at and stays "".
struct OptionsCase {
  std::vector<const char*> args;  // after argv[0]
  bool ok;
  bool help, version;
  std::string data_dir;
  std::string error;  // the whole line when !ok
};

TEST(ParseOptions, Table) {
  // Two rows are easy to misread. An empty word after -display counts as no value at all, with the
  // same message as when the word is missing. And the message for -indirect with -direct names
  // -direct first although it was typed second, so its wording does not follow the order on the
  // command line.
  const OptionsCase cases[] = {
      {{}, true, false, false, "", ""},
      {{"data/scene"}, true, false, false, "data/scene", ""},
      {{"-h"}, true, true, false, "", ""},
      {{"--help", "dir"}, true, true, false, "dir", ""},
      {{"--version"}, true, false, true, "", ""},
      // The window system's options and their values pass by; the folder may come before or after.
      {{"-display", ":3", "dir"}, true, false, false, "dir", ""},
      {{"dir", "-geometry", "100x100+0+0", "-iconic", "-sync"}, true, false, false, "dir", ""},
      {{"-direct", "-gldebug"}, true, false, false, "", ""},
      {{"-indirect", "-direct"},
       false,
       false,
       false,
       "",
       "options '-direct' and '-indirect' exclude each other"},
      {{"-display", ""}, false, false, false, "", "option '-display' needs a value"},
      {{"-geometry", "0x0"}, false, false, false, "", "option '-geometry': '0x0' has a side of 0"},
      // "--" ends the options: a folder may then start with '-'.
      {{"--", "-odd"}, true, false, false, "-odd", ""},
      {{"-"}, true, false, false, "-", ""},
      {{"--colour"}, false, false, false, "", "unknown option '--colour' (see ltview --help)"},
      {{"-x", "dir"}, false, false, false, "", "unknown option '-x' (see ltview --help)"},
      {{"-display"}, false, false, false, "", "option '-display' needs a value"},
      {{"dir", "-geometry"}, false, false, false, "", "option '-geometry' needs a value"},
      {{"a", "b"}, false, false, false, "", "a second data folder 'b' after 'a' (one folder only)"},
      {{"--version=2"}, false, false, false, "", "option '--version' takes no value"},
  };
  for (const OptionsCase& c : cases) {
    // Fresh objects for each row: the fields a command line does not mention must show their
    // defaults, not what the row before left behind.
    Options options;
    std::string error, joined;
    // ASSERT rather than EXPECT: with the wrong verdict, the checks below would compare an error
    // that was never written or options from a refused parse. It leaves the whole test, so later
    // rows are not run.
    ASSERT_EQ(parse(c.args, &options, &error, &joined), c.ok) << joined << error;
    if (!c.ok) {
      EXPECT_EQ(error, c.error) << joined;
      continue;
    }
    EXPECT_EQ(options.help, c.help) << joined;
    EXPECT_EQ(options.version, c.version) << joined;
    EXPECT_EQ(options.data_dir, c.data_dir) << joined;
  }
}

// glutInit gets the window system's options the parser recognised and nothing else: of several -display
// the last, never a folder or an option's value that looks like one, never -geometry (ltview places the
// window itself).
TEST(ParseOptions, TheWindowSystemGetsOnlyItsOwnOptions) {
  // `glut` is the expected list in order, with an option and its value as two separate strings.
  // Every row must parse, so there is no error field.
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> glut;
    std::string data_dir, save_dir, geometry;
  };
  // The list has an order of its own: "-sync d -display :1 -iconic" comes out as -display :1 -sync
  // -iconic. The word after --save-dir is taken as its value even when it reads -display, whereas
  // SavingAndScripting below shows --dual refused in such a place.
  const Case cases[] = {
      {{}, {}, "", "", ""},
      {{"-display", ":144", "-display", ":199"}, {"-display", ":199"}, "", "", ""},
      {{"-sync", "d", "-display", ":1", "-iconic"}, {"-display", ":1", "-sync", "-iconic"}, "d", "", ""},
      {{"--", "-display"}, {}, "-display", "", ""},
      {{"--save-dir", "-display", "-geometry", "+10+20"}, {}, "", "-display", "+10+20"},
      {{"--save-dir=-iconic", "-indirect"}, {"-indirect"}, "", "-iconic", ""},
      {{"-geometry", "1x1", "-geometry", "300x200-0-0"}, {}, "", "", "300x200-0-0"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error, joined;
    ASSERT_TRUE(parse(c.args, &options, &error, &joined)) << joined << error;
    // Vectors compare element by element, so a changed order fails as well as a missing or extra
    // word.
    EXPECT_EQ(glutArguments(options.window_system), c.glut) << joined;
    EXPECT_EQ(options.data_dir, c.data_dir) << joined;
    EXPECT_EQ(options.save_dir, c.save_dir) << joined;
    // The geometry is compared as the text typed, not as parsed numbers. With 1x1 followed by
    // 300x200-0-0 the later one stands whole; nothing of the first is merged into it.
    EXPECT_EQ(options.window_system.geometry_text, c.geometry) << joined;
  }
}

// The saving and scripting options: each value as the next word or after '=', --relight with --out only.
struct SaveCase {
  // There is no flag for the verdict: an empty `error` means the row must be accepted. In the
  // initialisers data_dir comes after the four option values, so the "data" of a row stands fifth,
  // whatever its place among the arguments.
  std::vector<const char*> args;  // after argv[0]
  std::string save_dir, pattern, relight, out, data_dir;
  std::string error;  // the whole line when the command line is refused
};

TEST(ParseOptions, SavingAndScripting) {
  const SaveCase cases[] = {
      {{"--save-dir", "out"}, "out", "", "", "", "", ""},
      {{"-display", ":3", "--save-dir=out", "--pattern", "p.png", "-sync"}, "out", "p.png", "", "", "", ""},
      {{"--relight", "p.npy", "--out", "o.npy"}, "", "", "p.npy", "o.npy", "", ""},
      {{"data", "--relight=p.npy", "--out=o.npy"}, "", "", "p.npy", "o.npy", "data", ""},
      {{"--save-dir"}, "", "", "", "", "", "option '--save-dir' needs a value DIR"},
      {{"--pattern="}, "", "", "", "", "", "option '--pattern' needs a value FILE"},
      {{"--relight", "p.npy"}, "", "", "", "", "", "--relight needs --out FILE.npy"},
      {{"--out", "o.npy"}, "", "", "", "", "", "--out needs --relight PATTERN"},
      // An option where the value belongs is named as such; after '=' it is the value asked for.
      {{"--relight", "--dual", "CAM.npy", "--out", "o.npy"},
       "",
       "",
       "",
       "",
       "",
       "option '--relight' needs a value PATTERN before '--dual', which is an option (write "
       "--relight=--dual for a file of that name)"},
      {{"--out", "--save-dir=x", "--relight", "p.npy"},
       "",
       "",
       "",
       "",
       "",
       "option '--out' needs a value FILE.npy before '--save-dir=x', which is an option (write "
       "--out=--save-dir=x for a file of that name)"},
      {{"--relight=--dual", "--out", "o.npy"}, "", "", "--dual", "o.npy", "", ""},
      {{"--relight", "p.npy", "--out", "o.npy", "a", "b"},
       "",
       "",
       "",
       "",
       "",
       "a second data folder 'b' after 'a' (one folder only)"},
      {{"--save-directory", "x"},
       "",
       "",
       "",
       "",
       "",
       "unknown option '--save-directory' (see ltview --help)"},
  };
  for (const SaveCase& c : cases) {
    Options options;
    std::string error, joined;
    const bool ok = parse(c.args, &options, &error, &joined);
    // The expected verdict is derived from the row: "--relight p.npy" alone carries a message, so
    // the parse must return false; a row with "" must return true.
    ASSERT_EQ(ok, c.error.empty()) << joined << error;
    if (!ok) {
      EXPECT_EQ(error, c.error) << joined;
      continue;
    }
    EXPECT_EQ(options.save_dir, c.save_dir) << joined;
    EXPECT_EQ(options.pattern, c.pattern) << joined;
    EXPECT_EQ(options.relight, c.relight) << joined;
    EXPECT_EQ(options.out, c.out) << joined;
    EXPECT_EQ(options.data_dir, c.data_dir) << joined;
  }
}

// --dual switches --relight to the camera side, and means nothing without it.
TEST(ParseOptions, DualGoesWithRelight) {
  // `dual` is compared only when the parse succeeds, so the false beside a message says nothing
  // about what a refused parse leaves in the options.
  struct Case {
    std::vector<const char*> args;
    bool dual;
    std::string error;
  } cases[] = {
      {{"--relight", "l.npy", "--out", "d.npy"}, false, ""},
      {{"--relight", "l.npy", "--dual", "--out", "d.npy"}, true, ""},
      {{"--dual", "data", "--relight=l.npy", "--out=d.npy"}, true, ""},
      {{"--dual"}, false, "--dual needs --relight PATTERN"},
      {{"--dual=1", "--relight", "l.npy", "--out", "d.npy"}, false, "option '--dual' takes no value"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ltview"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    const bool ok = parseOptions(int(argv.size()), argv.data(), &options, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.args.size() << " " << error;
    // Compared on accepted rows too, where it must still be empty: a successful parse may not
    // leave a message behind.
    EXPECT_EQ(error, c.error);
    if (ok) {
      EXPECT_EQ(options.dual, c.dual) << c.args.size();
    }
  }
}

// --texture-budget takes whole MiB from 1; anything else is one line naming the value.
TEST(ParseOptions, TextureBudget) {
  // `mib` is 0 on refused rows and is not compared there; the row without arguments pins the
  // default of 256. The upper limit, 1073741824, is 2^30 MiB, or 2^50 bytes, so it is tried itself
  // and one above. The twenty-digit value is beyond even an unsigned 64-bit integer and must be
  // refused, not wrapped into range.
  struct Case {
    std::vector<const char*> args;
    long mib;
    std::string error;
  } cases[] = {
      {{}, 256, ""},
      {{"--texture-budget", "64"}, 64, ""},
      {{"--texture-budget=1", "data"}, 1, ""},
      {{"--texture-budget", "0"},
       0,
       "option '--texture-budget': '0' is not a texture budget in MiB (a whole number from 1 to 1073741824), "
       "such as 256"},
      {{"--texture-budget", "12.5"},
       0,
       "option '--texture-budget': '12.5' is not a texture budget in MiB (a whole number from 1 to "
       "1073741824), "
       "such as 256"},
      {{"--texture-budget", "-3"},
       0,
       "option '--texture-budget': '-3' is not a texture budget in MiB (a whole number from 1 to "
       "1073741824), such as 256"},
      {{"--texture-budget", "99999999999999999999"},
       0,
       "option '--texture-budget': '99999999999999999999' is not a texture budget in MiB (a whole number "
       "from 1 to 1073741824), such as 256"},
      {{"--texture-budget", "1073741825"},
       0,
       "option '--texture-budget': '1073741825' is not a texture budget in MiB (a whole number from 1 to "
       "1073741824), such as 256"},
      {{"--texture-budget", "1073741824"}, 1073741824, ""},
      {{"--texture-budget"}, 0, "option '--texture-budget' needs a value MIB"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ltview"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    const bool ok = parseOptions(int(argv.size()), argv.data(), &options, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.args.size() << " " << error;
    EXPECT_EQ(error, c.error);
    if (ok) {
      EXPECT_EQ(options.texture_budget_mib, c.mib);
    }
  }
}

// Each value goes through both --input and --output, so the two options must agree on limits and
// wording. 65536 passes as either side and 65537 is refused; a missing side, a third side and a
// number too long for 64 bits are refused with the same text.
TEST(ParseOptions, GridSidesUpToTheLongestSide) {
  // Begins with the closing quote of the value, since the full message is put together below:
  // "option '--input': '" then "0x4" then this.
  const std::string refused = "' is not a grid size WxH with sides 1 to 65536, such as 64x64";
  struct Case {
    const char* value;
    int w, h;  // 0 when refused
  } cases[] = {
      {"16x12", 16, 12},   {"65536x1", 65536, 1}, {"1x65536", 1, 65536}, {"655360x64", 0, 0},
      {"64x655360", 0, 0}, {"65537x1", 0, 0},     {"0x4", 0, 0},         {"99999999999999999999x2", 0, 0},
      {"4x", 0, 0},        {"x4", 0, 0},          {"4x4x4", 0, 0},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--input", "--output"}) {
      // Adds the option and the value to any failure until the end of this pass; the checks on the
      // sides below print neither.
      SCOPED_TRACE(std::string(option) + " " + c.value);
      std::vector<const char*> argv{"ltview", option, c.value};
      Options options;
      std::string error;
      const bool ok = parseOptions(int(argv.size()), argv.data(), &options, &error);
      // A width of 0 marks a refused row, which works because no accepted side can be 0.
      ASSERT_EQ(ok, c.w > 0) << error;
      if (!ok) {
        EXPECT_EQ(error, "option '" + std::string(option) + "': '" + c.value + refused);
        continue;
      }
      // Picks the pair this option should have filled. The std::string makes it a comparison of
      // text; two const char* would compare addresses.
      const GridSides& sides = std::string(option) == "--input" ? options.input : options.output;
      EXPECT_EQ(sides.w, c.w);
      EXPECT_EQ(sides.h, c.h);
    }
  }
}

// --gain takes what the 'g' key takes, 0.001 to 1000000; without it the start gain is left to the data.
TEST(ParseOptions, StartGain) {
  // A gain of 0 in the first row is a real expectation: it lies outside the accepted range, so it
  // can stand for "not given". On refused rows it is a filler.
  struct Case {
    std::vector<const char*> args;
    double gain;
    std::string error;
  } cases[] = {
      {{}, 0, ""},
      {{"--gain", "0.2"}, 0.2, ""},
      {{"--gain=1e6"}, 1e6, ""},
      {{"--gain", "0.001", "data"}, 0.001, ""},
      {{"--gain", "0.0009"},
       0,
       "option '--gain': '0.0009' is not a gain from 0.001 to 1000000, such as 1000"},
      {{"--gain", "2e6"}, 0, "option '--gain': '2e6' is not a gain from 0.001 to 1000000, such as 1000"},
      {{"--gain", "x"}, 0, "option '--gain': 'x' is not a gain from 0.001 to 1000000, such as 1000"},
      {{"--gain"}, 0, "option '--gain' needs a value G"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ltview"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    const bool ok = parseOptions(int(argv.size()), argv.data(), &options, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.args.size() << " " << error;
    EXPECT_EQ(error, c.error);
    if (ok) {
      // Exact comparison of doubles on purpose: "0.2" read from the command line must give the
      // same double as the literal 0.2 in the table.
      EXPECT_EQ(options.gain, c.gain);
    }
  }
}

// --solve takes its target and --out, and the solver's settings; --target is the viewer's.
TEST(ParseOptions, SolveAndItsSettings) {
  // The first row pins the defaults: 500 iterations, tolerance 1e-5, lambda 0. On refused rows the
  // zeros are fillers. Iterations can fail in two ways: 0 is outside the range, while 2.5 is
  // inside it and is refused for not being whole. "nan" needs care in the parser, because it
  // compares false with both bounds, and "1x" because reading could stop after the 1.
  struct Case {
    std::vector<const char*> args;
    std::string solve, target;
    int iterations;
    double tolerance, lambda;
    std::string error;
  } cases[] = {
      {{"--solve", "t.npy", "--out", "p.npy"}, "t.npy", "", 500, 1e-5, 0, ""},
      {{"--solve=t.png", "--out=p.npy", "--iterations", "20", "--tolerance", "1e-3", "--lambda=0.5", "d"},
       "t.png",
       "",
       20,
       1e-3,
       0.5,
       ""},
      {{"--target", "t.png", "--iterations", "7", "--tolerance", "0"}, "", "t.png", 7, 0, 0, ""},
      {{"--solve", "t.npy"}, "", "", 0, 0, 0, "--solve needs --out FILE.npy"},
      {{"--solve", "t.npy", "--relight", "p.npy", "--out", "o.npy"},
       "",
       "",
       0,
       0,
       0,
       "--solve and --relight cannot be given together"},
      {{"--solve", "t.npy", "--out", "p.npy", "--target", "u.npy"},
       "",
       "",
       0,
       0,
       0,
       "--target is for the viewer; --solve names its own target"},
      {{"--iterations", "0"}, "", "", 0, 0, 0, "option '--iterations': '0' is not a number from 1 to 1e+08"},
      {{"--iterations", "2.5"},
       "",
       "",
       0,
       0,
       0,
       "option '--iterations': '2.5' is not a whole number of iterations"},
      {{"--tolerance", "-1"}, "", "", 0, 0, 0, "option '--tolerance': '-1' is not a number from 0 to 1e+300"},
      {{"--lambda", "nan"}, "", "", 0, 0, 0, "option '--lambda': 'nan' is not a number from 0 to 1e+300"},
      {{"--lambda", "1x"}, "", "", 0, 0, 0, "option '--lambda': '1x' is not a number from 0 to 1e+300"},
      {{"--iterations"}, "", "", 0, 0, 0, "option '--iterations' needs a value N"},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error, joined;
    const bool ok = parse(c.args, &options, &error, &joined);
    EXPECT_EQ(ok, c.error.empty()) << joined << error;
    EXPECT_EQ(error, c.error) << joined;
    // The settings are compared only after a successful parse; the message has already been
    // checked for either outcome.
    if (!ok) continue;
    EXPECT_EQ(options.solve, c.solve) << joined;
    EXPECT_EQ(options.target, c.target) << joined;
    EXPECT_EQ(options.solve_settings.iterations, c.iterations) << joined;
    EXPECT_EQ(options.solve_settings.tolerance, c.tolerance) << joined;
    EXPECT_EQ(options.lambda, c.lambda) << joined;
  }
}

// Holds the help text to the options and file names it must mention, wherever they stand in it,
// and to a line length. A new option is covered only once its word is added to the list.
TEST(Usage, NamesEveryOptionTheFilesAndWhereTheKeysAre) {
  const std::string text = usage();
  // rfind with position 0 can match only at the very start, so this is a prefix test that does not
  // search the rest of the text.
  EXPECT_EQ(text.rfind("usage: ltview [OPTIONS] [DATA_DIR]\n", 0), 0u);
  // "-h," is looked for with its comma because "--help" already contains "-h"; the bare word would
  // be found even if the short form were not listed.
  for (const char* word : {"--help",       "-h,",         "--version",        "-display",
                           "-geometry",    "mask",        "TR TG TB",         ".npy",
                           ".txt",         "float64",     "(64, 64, 64, 64)", "texture_blend.vp",
                           "README",       "--save-dir",  "--pattern",        "--relight",
                           "--out",        "--dual",      "--solve",          "--target",
                           "--iterations", "--tolerance", "--lambda"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  // Walks the text from newline to newline. The usage line has its newline at index 34, so it
  // measures 34 and the next line starts at 35. The newline itself is not counted, and the length
  // is in bytes.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 110u) << text.substr(start, end - start);
}

TEST(Usage, VersionLineCarriesTheConfiguredVersion) {
  const std::string line = versionLine();
  // Must be an ASSERT: substr(7) below throws when the line is shorter than the seven characters
  // of "ltview ".
  ASSERT_EQ(line.rfind("ltview ", 0), 0u);
  const std::string number = line.substr(7);
  // major.minor.patch, digits only
  int dots = 0;
  // Everything after the name has to be a digit or a dot, so a suffix such as "-rc1" or a trailing
  // newline fails here; the dots are counted for the check after the loop.
  for (char ch : number) {
    if (ch == '.')
      ++dots;
    else
      EXPECT_TRUE(ch >= '0' && ch <= '9') << line;
  }
  EXPECT_EQ(dots, 2) << line;
}

}  // namespace

// levels_file is on by default and the option turns it off, whether it comes before or after the
// data path. The path is compared in each row to show that the option does not swallow the word
// next to it.
TEST(ParseOptions, NoLevelsFile) {
  const struct {
    std::vector<const char*> args;
    bool levels_file;
  } cases[] = {
      {{"d/T.npy"}, true},
      {{"--no-levels-file", "d/T.npy"}, false},
      {{"d/T.npy", "--no-levels-file"}, false},
  };
  // The row type has no name, hence auto.
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"ltview"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions(int(argv.size()), argv.data(), &options, &error)) << error;
    EXPECT_EQ(options.levels_file, c.levels_file);
    EXPECT_EQ(options.data_dir, "d/T.npy");
  }
  Options options;
  std::string error;
  // A switch without a value must refuse one given after '='. The count passed below is the size
  // of this array, program name included, and only the verdict is checked, not the wording.
  const char* valued[] = {"ltview", "--no-levels-file=yes"};
  EXPECT_FALSE(parseOptions(2, valued, &options, &error));
  EXPECT_NE(usage().find("--no-levels-file"), std::string::npos);
}
