#pragma once

namespace wavfeed::host {
struct ProgramEnd;
}  // namespace wavfeed::host

namespace wavfeed::host::audio {
struct Failure;
}  // namespace wavfeed::host::audio

namespace wavfeed::runtime {

// Exit statuses of the program's ends. A run-time error stop exits with its error number.
inline constexpr int EXIT_NORMAL_END = 0;
inline constexpr int EXIT_REFUSED_FILE = 1;
inline constexpr int EXIT_USAGE_ERROR = 2;  // an unknown option, several names, a malformed setting
inline constexpr int EXIT_OUTPUT_FAILED = 3;
inline constexpr int EXIT_PROGRAM_TOO_BIG = 7;  // as run-time error 7, memory exhausted

// The program's ends are thrown as host::ProgramEnd (host/process/program_end.h), the one form
// of the run's end, which the layers above see only by name: whoever decides that the program
// is over throws it, and it is caught once where the program was started.

// The exit status for a failure of the driver: a refused setting is a usage error; everything
// else it meets, a failed output.
int ExitStatusOf(const host::audio::Failure& failure);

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
