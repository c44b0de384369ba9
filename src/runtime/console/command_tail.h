#pragma once

#include "runtime/byte_string.h"

namespace wavfeed::runtime {

// The command line after the program's name (argv[1] on), the arguments joined by single
// blanks, with every blank (0x20 only) at its start removed. Every other byte stays as typed:
// trailing blanks, tabs, quotes, commas, case. Nothing is cut: on this host the arguments are
// the command line itself, and a long path cut short would name, and create, another file; a
// name longer than the system takes is refused by the open.
ByteString CommandTail(int argc, char** argv);

}  // namespace wavfeed::runtime
