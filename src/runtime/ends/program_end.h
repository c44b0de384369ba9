#pragma once

namespace wavfeed::host {
struct ProgramEnd;
}  // namespace wavfeed::host

namespace wavfeed::runtime {

// Exit statuses of the program's ends. A run-time error stop exits with its error number; the
// ends met below the program (a usage error, a failed output) have theirs beside the run's end
// (host/process/program_end.h).
inline constexpr int EXIT_NORMAL_END = 0;
inline constexpr int EXIT_REFUSED_FILE = 1;
inline constexpr int EXIT_PROGRAM_TOO_BIG = 7;  // as run-time error 7, memory exhausted

// The program's ends are thrown as host::ProgramEnd (host/process/program_end.h), the one form
// of the run's end, which the layers above see only by name: whoever decides that the program
// is over throws it, and it is caught once where the program was started.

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

// The end that a request would bring, for an end that came before the request was acted on;
// the normal end when none is pending.
host::ProgramEnd EndForBreakRequest();

}  // namespace wavfeed::runtime
