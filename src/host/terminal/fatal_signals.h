#pragma once

namespace wavfeed::host::terminal {

// The signals that end the process at once: SIGQUIT (the terminal's quit key), SIGABRT, and
// the faults SIGSEGV, SIGBUS, SIGFPE and SIGILL. Their handler puts the terminal back
// (PutTerminalBack, async-signal-safe) and then lets the signal act under the disposition
// found at installation, which is the default action (a core dump, and the shell's "Quit
// (core dumped)") or a handler installed before the console's, such as a sanitizer's report.
// A fault the processor raised happens again when the handler returns, so the disposition
// found sees the fault itself; a signal sent by a process is raised again. The handler runs
// on a stack of its own where the program's thread has none, so that a stack overflow is
// handled too. A signal ignored when the program started stays ignored.
void InstallFatalSignalHandlers();

// Puts back the dispositions (and the signal stack) found at installation.
void UninstallFatalSignalHandlers();

}  // namespace wavfeed::host::terminal
