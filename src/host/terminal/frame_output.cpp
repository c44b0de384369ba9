#include "host/terminal/frame_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace wavfeed::host::terminal {

int WriteFrame(int fd, std::string_view frame) {
  while (!frame.empty()) {
    const ssize_t written = write(fd, frame.data(), frame.size());
    if (written > 0) {
      frame.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      // Waits without a time limit for room; going straight back to write would spin on EAGAIN.
      poll(&ready, 1, -1);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno, so EIO keeps the failure from reading as success.
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

void FrameOutput::Send(std::string_view frame) {
  if (failureErrno_ == 0 && !frame.empty()) {
    failureErrno_ = WriteFrame(fd_, frame);
  }
}

}  // namespace wavfeed::host::terminal
