/*
 * Checks writing frames to a descriptor, with pipes and /dev/full standing in for the screen.
 * WriteFrame returns 0 or the errno of the failed write. FrameOutput sends through Send and keeps
 * its first error in failure().
 */
#include "host/terminal/frame_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace wavfeed::host::terminal {
namespace {

// The pipes are non-blocking, so with nothing written read returns -1 at once and this gives an
// empty string instead of hanging.
std::string ReadAvailable(int fd) {
  char bytes[256];
  const ssize_t count = read(fd, bytes, sizeof bytes);
  return count > 0 ? std::string(bytes, static_cast<std::size_t>(count)) : std::string();
}

TEST(FrameOutputTest, AWholeFrameGoesOutAndAFailureGivesItsErrno) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  EXPECT_EQ(WriteFrame(ends[1], "frame"), 0);
  EXPECT_EQ(ReadAvailable(ends[0]), "frame");
  close(ends[0]);
  close(ends[1]);

  // Linux opens /dev/full normally but fails writes to it with ENOSPC.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteFrame(full, "frame"), ENOSPC);
  close(full);
}

// The descriptor's number is given a working pipe after the failure: nothing reaches it.
TEST(FrameOutputTest, AfterTheFirstFailureNothingMoreIsWritten) {
  // Duplicating and closing at once yields a descriptor number that is no longer open, so the
  // first real write fails with EBADF.
  const int number = dup(STDIN_FILENO);
  ASSERT_GE(number, 0);
  close(number);
  FrameOutput output(number);
  output.Send("");
  EXPECT_EQ(output.failure(), 0) << "an empty frame is no write";
  output.Send("lost");
  EXPECT_EQ(output.failure(), EBADF);

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  ASSERT_EQ(dup2(ends[1], number), number);
  output.Send("never");
  EXPECT_EQ(output.failure(), EBADF);
  close(number);
  close(ends[1]);
  EXPECT_EQ(ReadAvailable(ends[0]), "");
  close(ends[0]);
}

}  // namespace
}  // namespace wavfeed::host::terminal
