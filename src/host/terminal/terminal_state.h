#pragma once

namespace wavfeed::host::terminal {

// The terminal as the program found it, the key mode it puts the terminal in, and the way
// back. The state is one per process because the signal handlers must reach it; the functions
// marked async-signal-safe use nothing but that state, tcsetattr, tcgetpgrp and write.
//
// modeFd is the terminal whose modes the program holds: the one the keys come from, or, when
// they come from elsewhere, the one the screen is drawn on (-1 when neither is a terminal).
// drawFd is the terminal the screen is drawn on (-1 when standard output is not a terminal).
// Only modeFd's modes are ever changed; the file-status flags of neither are touched.
void AdoptTerminal(int modeFd, int drawFd);

// Whether fd and otherFd are both terminals, and the same one.
bool SameTerminal(int fd, int otherFd);

// Raw input for the key wait: no echo, no line editing, no flow-control keys, bytes as typed.
// ISIG stays on, so the interrupt, quit and suspend keys stay signals; output processing stays
// as found. Held for the whole run, so that keys typed while the program prints do not echo
// into its screen.
void EnterKeyMode();

// The cursor visibility the screen wants, for the return from a suspension.
void RememberCursorShown(bool shown) noexcept;

// A write of the screen to drawFd failed: from now on the modes are still put back, but
// nothing more is written to it.
void StopDrawing() noexcept;

// Puts back the exact modes found, resets the attributes and shows the cursor; the key mode is
// not entered again after it. Async-signal-safe; repeating it is harmless.
void PutTerminalBack() noexcept;

// PutTerminalBack, unless it has been done already: the safety net for an exit that did not
// go through the console's own end.
void PutTerminalBackOnce() noexcept;

// Before the process stops for Ctrl+Z: the modes found, the cursor shown. Async-signal-safe.
void LeaveForSuspension() noexcept;

// After the process continues: the key mode and the screen's cursor visibility again, but only
// while the program is in the foreground (a background process that touched the modes would be
// stopped again at once). Async-signal-safe.
void ResumeKeyMode() noexcept;

}  // namespace wavfeed::host::terminal
