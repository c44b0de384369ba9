/*
 * Appends cursor moves to a frame and judges TERM values; row 3, column 12 gives ESC [ 3;12H, with
 * no range check.
 */
#include "host/terminal/escape_sequences.h"

#include <cstring>

namespace wavfeed::host::terminal {

void AppendCursorTo(std::string& frame, int row, int column) {
  frame += "\x1b[";
  frame += std::to_string(row);
  frame += ';';
  frame += std::to_string(column);
  frame += 'H';
}

bool TakesEscapeSequences(const char* termName) {
  return termName != nullptr && termName[0] != '\0' && std::strcmp(termName, "dumb") != 0;
}

}  // namespace wavfeed::host::terminal
