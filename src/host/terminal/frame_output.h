#pragma once

#include <string_view>

namespace wavfeed::host::terminal {

// Sends one frame of output to fd with one write, continuing only where the system took part
// of it (a full terminal or pipe buffer, an interrupted call, a descriptor the program found
// non-blocking). Gives 0 when the whole frame went out, else the errno of the write that
// failed otherwise (a full disk, a pipe whose reader has gone, a terminal hung up); the rest of
// the frame is not sent.
int WriteFrame(int fd, std::string_view frame);

// The descriptor the screen goes to, frame by frame, until a write fails: the first failure is
// kept and nothing more is written to the descriptor, so that a screen that cannot be written
// costs one failed write and the program goes on without it.
class FrameOutput {
 public:
  explicit FrameOutput(int fd) : fd_(fd) {}

  void Send(std::string_view frame);

  // The errno of the write that failed, 0 while none has.
  int failure() const { return failureErrno_; }

 private:
  const int fd_;
  int failureErrno_ = 0;
};

}  // namespace wavfeed::host::terminal
