#pragma once

#include <cstddef>

#include "runtime/files/byte_string.h"

namespace wavfeed::runtime {

// The most bytes the system's command tail holds.
inline constexpr std::size_t COMMAND_TAIL_MAX = 127;

// The command line after the program's name (argv[1] on), the arguments joined by single
// blanks and cut to COMMAND_TAIL_MAX bytes, then with every blank (0x20 only) at its start
// removed. Every other byte stays as typed: trailing blanks, tabs, quotes, commas, case.
ByteString CommandTail(int argc, char** argv);

}  // namespace wavfeed::runtime
