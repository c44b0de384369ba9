#pragma once

namespace wavfeed::runtime {

// How the program ends. Whoever decides that the program is over throws this; main catches it
// once, releases what the run-time services hold (the sample file, the driver, the terminal) and
// then leaves the process with exitStatus, or, when signalNumber is not 0, by that signal, so
// that a calling shell sees an interrupted program.
struct ProgramEnd {
  int exitStatus = 0;
  int signalNumber = 0;
};

// Exit statuses of the program's ends. A run-time error stop exits with its error number.
inline constexpr int EXIT_NORMAL_END = 0;
inline constexpr int EXIT_REFUSED_FILE = 1;

// The normal end: nothing is written, the cursor stays where the last output left it.
[[noreturn]] void EndProgram(int exitStatus = EXIT_NORMAL_END);

// The end on a break request (the interrupt key, or SIGTERM / SIGHUP): nothing is written.
[[noreturn]] void EndOnBreakRequest(int signalNumber);

}  // namespace wavfeed::runtime
