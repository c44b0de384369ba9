#pragma once

#include <cstdint>
#include <span>

namespace wavfeed::runtime {

// One row of the table from this host's errno values to the program's run-time error numbers.
struct SystemErrorMapping {
  int systemError;
  std::uint8_t errorNumber;
};

// The program's one table from host errors to run-time error numbers; docs/error-numbers.md
// lists it for users (a test holds the two together).
std::span<const SystemErrorMapping> SystemErrorTable();

// The run-time error number that stands for a failed system call, given its errno value. Every
// value not in the table gives ERROR_PATH_ACCESS (75), the number of every system error without
// a closer meaning.
std::uint8_t ErrorNumberForSystemError(int systemError);

}  // namespace wavfeed::runtime
