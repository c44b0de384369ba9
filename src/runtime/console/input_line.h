#pragma once

#include <cstddef>

#include "runtime/byte_string.h"

namespace wavfeed::runtime {

inline constexpr std::size_t INPUT_LINE_MAX = 255;

// The last typed line, 0 to INPUT_LINE_MAX bytes of any value, and the position (0 = its first
// byte) of the next byte that TakeTextItem has not consumed.
struct InputLine {
  ByteString bytes;
  std::size_t position = 0;
};

// Reads the next text item from line.position on: blanks, tabs and line feeds are skipped; an
// item that starts with a double quote runs to the next double quote (or the line's end), which
// is consumed with the blanks, tabs and line feeds after it; any other item runs to the first
// comma or the line's end, blanks and quotes included; a comma behind the item is consumed.
// Never fails: a missing closing quote, text after the item and an empty line are all fine.
ByteString TakeTextItem(InputLine& line);

}  // namespace wavfeed::runtime
