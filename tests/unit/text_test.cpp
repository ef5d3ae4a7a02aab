// The characters the bitmap text hands to GLUT's Latin-1 fonts.
#include "render/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Latin1Characters, TakesUtf8PairsAndSingleBytes) {
  const char* text = "a\xD7\xC3\x97\xC2\xB5\xC3";
  std::vector<unsigned> got;
  while (*text != '\0') got.push_back(nextLatin1Character(&text));
  // The lone lead byte at the end, with nothing to continue it, is the Latin-1 character it is.
  EXPECT_EQ(got, (std::vector<unsigned>{'a', 0xD7, 0xD7, 0xB5, 0xC3}));
}

}  // namespace
