#pragma once

#include <cstdint>

namespace wavfeed::host {

// The run-time error number that stands for a failed file call of this host, given its errno
// value. This is the program's one table from host errors to error numbers; docs/error-numbers.md
// lists it for users. Every value not in the table gives 75, the number of every system error
// without a closer meaning.
std::uint8_t ErrorNumberForSystemError(int systemError);

}  // namespace wavfeed::host
