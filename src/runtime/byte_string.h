#pragma once

#include <cstddef>
#include <string>

namespace wavfeed::runtime {

// Every string value of the program: a counted run of 0 to MAX_STRING_LENGTH bytes of any value.
// No terminator and no character set: the bytes are the value. std::string is used only as a byte
// container; the services that make strings keep the length limit.
using ByteString = std::string;

inline constexpr std::size_t MAX_STRING_LENGTH = 32750;

}  // namespace wavfeed::runtime
