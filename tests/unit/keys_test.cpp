// The key table: --help lists every key the dispatchers answer, and nothing else.
#include "app/keys.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include "app/options.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

// The keys --help names in its key lines, character keys as themselves, Enter as '\r' and '\n', the arrows
// as GLUT's special-key codes plus 1000.
std::set<int> keysNamedByHelp() {
  const std::string text = usage();
  const std::string heading = "Keys, in every window:\n";
  const std::size_t start = text.find(heading);
  EXPECT_NE(start, std::string::npos);
  std::istringstream lines(text.substr(start + heading.size()));
  std::set<int> keys;
  std::string line;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    if (line.size() > 2 && line[2] == ' ') continue;  // a help text's second line
    // The names: words of the line before its help text, which is past a run of two spaces or more.
    std::istringstream words(line.substr(2, line.find("  ", 2) - 2));
    for (std::string word; words >> word;) {
      if (word == "Enter")
        keys.insert({'\r', '\n'});
      else if (word == "Left")
        keys.insert(1000 + GLUT_KEY_LEFT);
      else if (word == "Right")
        keys.insert(1000 + GLUT_KEY_RIGHT);
      else if (word == "Up")
        keys.insert(1000 + GLUT_KEY_UP);
      else if (word == "Down")
        keys.insert(1000 + GLUT_KEY_DOWN);
      else if (word.size() == 1)
        keys.insert((unsigned char)word[0]);
      else
        ADD_FAILURE() << "a key name --help uses that is no key: " << word;
    }
  }
  return keys;
}

TEST(KeyTable, HelpListsExactlyTheKeysTheDispatchersAnswer) {
  std::set<int> answered;
  for (int key = 0; key < 256; ++key)
    if (keyBindingFor((unsigned char)key)) answered.insert(key);
  for (int key = 0; key < 1000; ++key)
    if (specialKeyBindingFor(key)) answered.insert(1000 + key);
  EXPECT_EQ(keysNamedByHelp(), answered);
  // Among them the keys of solve mode and the arrows, which --help once left out.
  for (int key : std::initializer_list<int>{'c', 'a', '\r', 'q', 'v', 's', 'z', 'Z', 'd', 'g', 'j',
                                            1000 + GLUT_KEY_LEFT})
    EXPECT_EQ(answered.count(key), 1u) << key;
}

TEST(KeyTable, EveryRowActsAndHasItsHelpLine) {
  std::size_t rows = 0;
  const KeyBinding* table = keyTable(&rows);
  ASSERT_GT(rows, 0u);
  const std::string help = usage();
  const std::string text = help.substr(help.find("\nKeys, in every window:\n"));
  for (std::size_t r = 0; r < rows; ++r) {
    const KeyBinding& row = table[r];
    EXPECT_NE(row.act, nullptr) << row.names;
    const std::string first_line = std::string(row.help).substr(0, std::string(row.help).find('\n'));
    const std::size_t at = text.find("\n  " + std::string(row.names) + " ");
    ASSERT_NE(at, std::string::npos) << row.names;
    EXPECT_EQ(
        text.substr(text.find_first_not_of(' ', at + 3 + std::string(row.names).size()), first_line.size()),
        first_line)
        << row.names;
    // Each key of the row leads back to it.
    for (const char* k = row.keys; *k != '\0'; ++k) EXPECT_EQ(keyBindingFor((unsigned char)*k), &row) << *k;
    for (int special : row.special) {
      if (special == 0) continue;
      EXPECT_EQ(specialKeyBindingFor(special), &row) << special;
    }
  }
}

// The dispatcher acts through the table: the switches of live solving and of the colour bar.
TEST(KeyTable, DispatcherRunsTheRowsAction) {
  resetViewerState();
  processNormalKeys('a', 0, 0);
  EXPECT_EQ(live_solve, 1);
  processNormalKeys('b', 0, 0);
  EXPECT_EQ(colour_bar, 1);
  processNormalKeys('a', 0, 0);
  processNormalKeys('b', 0, 0);
  EXPECT_EQ(live_solve, 0);
  EXPECT_EQ(colour_bar, 0);
}

}  // namespace
