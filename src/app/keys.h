// The keyboard, shared by all six windows: one table from each key to what it does and its line of help,
// which the dispatchers below and --help both read, so the two cannot disagree. 'g' and 'j' open a typed
// field (app/typing.h) that takes every key until Enter or Escape; any key but Enter stops a solver run.
#pragma once

#include <cstddef>
#include <string>

// One row of the key table: the keys it answers and what they do.
struct KeyBinding {
  const char* keys;   // the characters of the row ("zZ"); empty for the special keys
  int special[2];     // GLUT special keys (GLUT_KEY_LEFT ...), 0 for none
  const char* names;  // as --help names the keys: "z Z", "Enter", "Left Right"
  const char* help;   // what they do; lines after the first follow a '\n'
  void (*act)(int key);
};

// The rows, in the order --help lists them; *rows is set to their count.
const KeyBinding* keyTable(std::size_t* rows);
// The row of a character key or of a GLUT special key; null for a key the viewer does not answer.
const KeyBinding* keyBindingFor(unsigned char key);
const KeyBinding* specialKeyBindingFor(int key);

// The keys' lines of --help: each row's names, then its help, lines after the first indented under it.
std::string keyHelp();

void processNormalKeys(unsigned char key, int x, int y);
void processSpecialKeys(int key, int x, int y);
