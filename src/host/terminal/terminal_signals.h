#pragma once

namespace wavfeed::host::terminal {

// The signals the console answers. Every handler is async-signal-safe: it records what
// happened and writes one byte into a pipe that the key wait polls (WakeupFd), so a wait
// notices at once; acting on it is left to the program's thread.
//
// - Break request: SIGINT (the terminal's interrupt key), SIGTERM and SIGHUP set it, with the
//   signal that came. The console acts on it only at its test points. A second request that
//   comes while one is recorded puts the terminal back and ends the process at once by the
//   signal that came, so that a user is never stuck.
// - Suspension: SIGTSTP puts the terminal back as found, shows the cursor and stops the
//   process; SIGCONT enters the key mode again and notes a possible resize.
// - Resize: SIGWINCH notes that the terminal's size must be taken again.
//
// A break signal that was ignored when the program started (as under nohup) stays ignored.
// Installing clears the break request and the resize notice.
void InstallSignalHandlers();

// Puts back the dispositions found at installation; from then on the signals act as they
// would have without the console.
void UninstallSignalHandlers();

// The signal of a recorded break request that has not been acted on, 0 when there is none.
int PendingBreakSignal() noexcept;

// The console has acted on the request: it is no longer pending, and any further request
// ends the process at once.
void MarkBreakActedOn() noexcept;

// True once after each SIGWINCH or SIGCONT.
bool TakeResizeNotice() noexcept;

// Ends the process by signalNumber under its default disposition, so that a calling shell sees
// the program ended by that signal. Async-signal-safe; the terminal is left as it stands.
[[noreturn]] void EndProcessBySignal(int signalNumber) noexcept;

// Readable after any of these signals, until DrainWakeups; -1 before installation.
int WakeupFd() noexcept;
void DrainWakeups() noexcept;

}  // namespace wavfeed::host::terminal
