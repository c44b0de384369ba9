#pragma once

#include <optional>
#include <string>

#include "host/process/program_end.h"

namespace wavfeed::host {

// The break request: the one way a run is asked to end before its time. There is one per
// process. It is raised by a break signal (SIGINT, the terminal's interrupt key, SIGTERM,
// SIGHUP; the console's handlers, host/terminal/terminal_signals.h) or by a part of the
// program that can no longer do its job while the run goes on, such as the driver whose sound
// output was lost; the latter carries a sentence saying what failed and why. The first request
// raised is the one kept.
//
// Every wait of the program that may last (the key wait, the open and reads of a FIFO or pipe,
// the wait for the driver's status byte, the open of a capture FIFO) also watches
// BreakRequestFd, and the program's thread acts on the request at its next test point or at
// the end of the wait that the request ended (runtime's ActOnBreakRequest). Nothing else makes
// the descriptor readable: a resize or a return from a stop has a wake-up of its own, so a wait
// that only cares about the request sleeps through them.
// Clears the request and its wake-up; makes the wake-up the first time. Called once the console
// holds the terminal, before any request can be raised.
void ResetBreakRequest();

// Raised by a break signal. Async-signal-safe. False when a request had been raised already:
// the caller ends the process at once, so that a second Ctrl+C is never ignored.
bool RaiseBreakRequestBySignal(int signalNumber) noexcept;

// Raised from any thread for a failure that ends the run with exitStatus. Ignored when a request
// is recorded already.
void RaiseBreakRequestForFailure(std::string failure, int exitStatus);

// The request raised and not yet acted on, as the end it asks for: by its signal (exit status 0),
// or for a failure with its sentence and exit status.
std::optional<ProgramEnd> PendingBreakRequest();

// The program has acted on the request: it is no longer pending, its wake-up is taken, and a
// break signal that comes later ends the process at once.
void MarkBreakRequestActedOn() noexcept;

// Readable from the moment a request is raised until it is acted on or reset; -1 before the
// first reset, or when the process could have no descriptor for it.
int BreakRequestFd() noexcept;

}  // namespace wavfeed::host
