// Fault lines: whatever an echoed argument holds, the line stays one line.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Messages, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, escaped;
  };
  const Case cases[] = {
      {"unknown option '--colour'", "unknown option '--colour'"},
      {"unknown option '--col\nour'", "unknown option '--col\\nour'"},
      {"a\tb\rc", "a\\tb\\rc"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("\x01\x7f", 2), "\\x01\\x7f"},
      // Every other byte as it is: UTF-8 names, a backslash.
      {"d/T\xc3\xa9.npy \\ ok", "d/T\xc3\xa9.npy \\ ok"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapeControls(c.text), c.escaped) << c.text;
}

TEST(Messages, ReportIsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  reportLine("folder 'a\nb': cannot save here");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ltview: folder 'a\\nb': cannot save here\n");
}

}  // namespace
