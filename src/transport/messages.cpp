/*
 * Escapes a message byte by byte into a new string, which reportLine prints whole.
 */
#include "transport/messages.h"

#include <cstdio>

std::string escapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and get escaped, breaking UTF-8
    // text.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      // Four characters and the closing NUL: byte 0x1b gives \x1b.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void reportLine(const std::string& message) {
  std::fprintf(stderr, "ltview: %s\n", escapeControls(message).c_str());
}
