#pragma once

namespace wavfeed::host {

// The first step of the program, before anything opens a file or writes a byte:
// - standard input, output and error that the program was started without (closed by the
//   caller, as `wavfeed <&-` does) are opened on /dev/null, so that no descriptor the program
//   opens later (the sample file, a pipe of its own) takes one of their numbers and is then
//   read as the keyboard or written as the screen;
// - SIGPIPE is ignored, so that a write into a pipe whose reader has gone fails with EPIPE,
//   which the output that made it reports, instead of killing the program with the terminal
//   left in its key mode.
// A descriptor that cannot be opened on /dev/null (no /dev in a bare chroot) stays closed.
void SecureProcessStart() noexcept;

}  // namespace wavfeed::host
