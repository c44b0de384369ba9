#pragma once

#include <cstdint>

#include "runtime/byte_string.h"
#include "runtime/console/console.h"

namespace wavfeed::runtime {

// The one line that reports a run-time error: "Error", the number, " at pgm-ctr:", the call
// site, both numbers in the form of NumberText (a sign position, then the digits).
ByteString RunTimeErrorReport(std::uint8_t errorNumber, int callSite);

// The run-time error stop: one LineEnd (always, even in column 1, so that a completed line is
// followed by an empty row), the report at the cursor with no line end after it, and then the
// end of the program with the error number as its exit status (host::ProgramEnd). Whoever
// catches it closes the files and puts the terminal back.
[[noreturn]] void StopWithError(Console& console, std::uint8_t errorNumber, int callSite);

}  // namespace wavfeed::runtime
