#pragma once

#include <string>

namespace wavfeed::host {

// The exit statuses of the ends met below the program's steps (the program's own are runtime's,
// runtime/ends/program_end.h).
inline constexpr int EXIT_USAGE_ERROR = 2;    // an unknown option, several names, a refused setting
inline constexpr int EXIT_OUTPUT_FAILED = 3;  // the sound output, a capture, a report or the screen

// How the run ends, in one form wherever it is decided: the program's own ends (runtime's
// EndProgram, a run-time error's stop, each thrown as this and caught once where the program was
// started, which releases what the run holds and then leaves the process with exitStatus, or,
// when signalNumber is not 0, by that signal, so that a calling shell sees an interrupted
// program) and the break request (break_request.h), which is an end asked for from outside the
// program's steps. A failure, when there is one, is told on standard error once the terminal is
// put back.
struct ProgramEnd {
  int exitStatus = 0;    // 0: the normal end
  int signalNumber = 0;  // the break signal; 0 for none
  std::string failure;   // what failed and why

  // Played to the end: status 0, and no signal.
  bool IsNormal() const { return exitStatus == 0 && signalNumber == 0; }

  // This end, once a break request that came after it has had its say: a signal overrides any
  // end but a signal, a failure overrides only a normal end; either way the failure's sentence is
  // kept to be told, unless this end has one already. Asked twice with the same request, the same
  // end.
  ProgramEnd FollowedBy(ProgramEnd request) const;

  // A failure met after the run was over (a capture's header, the report, the screen) fails a
  // normal end with failureStatus and leaves any other end as it was.
  void FailIfNormal(int failureStatus);

  bool operator==(const ProgramEnd&) const = default;
};

}  // namespace wavfeed::host
