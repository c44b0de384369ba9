#include "host/terminal/escape_sequences.h"

namespace wavfeed::host::terminal {

void AppendCursorTo(std::string& frame, int row, int column) {
  frame += "\x1b[";
  frame += std::to_string(row);
  frame += ';';
  frame += std::to_string(column);
  frame += 'H';
}

}  // namespace wavfeed::host::terminal
