// The lines the viewer writes about a fault: "ltview: " and the message, always one line. A message that
// echoes an argument or a file name carries whatever bytes the user gave; control characters among them (a
// newline, a tab, an escape sequence) are written as C escapes, so the line stays one line and a terminal
// shows it as written.
#pragma once

#include <string>

// The text with every control character (bytes 0x01 to 0x1f, 0x7f; a NUL cannot occur in an argument)
// written as \n, \r, \t or \xHH; every other byte as it is.
std::string escapeControls(const std::string& text);

// Writes "ltview: MESSAGE" with the message escaped, and a newline, on standard error.
void reportLine(const std::string& message);
