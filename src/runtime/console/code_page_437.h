#pragma once

#include <cstdint>
#include <string_view>

namespace wavfeed::runtime {

// The symbol the standard PC display shows for a character code, as UTF-8: the smiley faces,
// card suits and arrows of codes 1..31, the house of 127, the accented letters, box drawing
// and Greek letters of 128..255. Code 0 and 255 show as blanks, 32..126 as ASCII.
std::string_view Cp437Symbol(std::uint8_t code);

}  // namespace wavfeed::runtime
