#pragma once

#include <string>

namespace wavfeed::runtime {

// Exit statuses of the program's ends. A run-time error stop exits with its error number.
inline constexpr int EXIT_NORMAL_END = 0;
inline constexpr int EXIT_REFUSED_FILE = 1;
inline constexpr int EXIT_USAGE_ERROR = 2;  // an unknown option, several names, a malformed setting
inline constexpr int EXIT_OUTPUT_FAILED = 3;
inline constexpr int EXIT_PROGRAM_TOO_BIG = 7;  // as run-time error 7, memory exhausted

// How the program ends. Whoever decides that the program is over throws this; main catches it
// once, releases what the run-time services hold (the sample file, the driver, the terminal) and
// then leaves the process with exitStatus, or, when signalNumber is not 0, by that signal, so
// that a calling shell sees an interrupted program. A failure, when there is one, is told on
// standard error once the terminal is put back.
struct ProgramEnd {
  int exitStatus = EXIT_NORMAL_END;
  int signalNumber = 0;
  std::string failure;  // what failed and why

  // Played to the end: status 0, and no signal.
  bool IsNormal() const { return exitStatus == EXIT_NORMAL_END && signalNumber == 0; }

  // This end, once a break request that came after it (request, as EndForBreakRequest gives it)
  // has had its say: a signal overrides any end but a signal, a failure overrides only a normal
  // end; either way the failure's sentence is kept to be told, unless this end has one already.
  // Asked twice with the same request, the same end.
  ProgramEnd FollowedBy(ProgramEnd request) const;

  // A failure met after the run was over (a capture's header, the report, the screen) fails a
  // normal end with failureStatus and leaves any other end as it was.
  void FailIfNormal(int failureStatus);

  bool operator==(const ProgramEnd&) const = default;
};

// The normal end: nothing is written, the cursor stays where the last output left it.
[[noreturn]] void EndProgram(int exitStatus = EXIT_NORMAL_END);

// Whether a break request (the interrupt key, SIGTERM, SIGHUP, or a failure that ends the run)
// waits to be acted on.
bool BreakRequestPending();

// The one way the program acts on a break request, at each of its test points and after each
// wait that a request may end: when one is pending, the program ends for it at once, writing
// nothing: by its signal, or for a failure with the failure's exit status and sentence.
// Does nothing when none is pending.
void ActOnBreakRequest();

// The end that a request would bring, for an end that came before the request was acted on.
ProgramEnd EndForBreakRequest();

}  // namespace wavfeed::runtime
