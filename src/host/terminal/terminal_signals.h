#pragma once

namespace wavfeed::host::terminal {

// The signals the console answers. Every handler is async-signal-safe: it records what
// happened and wakes the waits that care (a break signal the break request's,
// host/process/break_request.h; a resize or a continue the console's own, ResizeWakeupFd), so a
// wait notices at once; acting on it is left to the program's thread.
//
// - Break request: SIGINT (the terminal's interrupt key), SIGTERM and SIGHUP raise it, with the
//   signal that came. A break signal that comes once a request is recorded (by a signal or by a
//   failure) puts the terminal back and ends the process at once by that signal, so that a user
//   is never stuck.
// - Suspension: SIGTSTP puts the terminal back as found, shows the cursor and stops the
//   process; SIGCONT enters the key mode again and notes a possible resize.
// - Resize: SIGWINCH notes that the terminal's size must be taken again.
//
// A break signal that was ignored when the program started (as under nohup) stays ignored.
// Installing clears the break request (ResetBreakRequest), the resize notice and its wake-up.
void InstallSignalHandlers();

// Puts back the dispositions found at installation; from then on the signals act as they
// would have without the console.
void UninstallSignalHandlers();

// True once after each SIGWINCH or SIGCONT.
bool TakeResizeNotice() noexcept;

// Readable after each SIGWINCH or SIGCONT until ConsumeResizeWakeup: the wake-up of the key
// wait, which then ends so that the screen is drawn again. Apart from the break request's, so
// that a wait that only cares about the request sleeps through a resize. -1 before the first
// installation, or when the process could have no descriptor for it.
int ResizeWakeupFd() noexcept;
void ConsumeResizeWakeup() noexcept;

// Ends the process by signalNumber under its default disposition, so that a calling shell sees
// the program ended by that signal. Async-signal-safe; the terminal is left as it stands.
[[noreturn]] void EndProcessBySignal(int signalNumber) noexcept;

}  // namespace wavfeed::host::terminal
