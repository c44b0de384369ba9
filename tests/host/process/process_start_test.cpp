#include "host/process/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

namespace wavfeed::host {
namespace {

bool OnDevNull(int fd) {
  struct stat opened = {};
  struct stat devNull = {};
  return fstat(fd, &opened) == 0 && stat("/dev/null", &devNull) == 0 && S_ISCHR(opened.st_mode) &&
         opened.st_rdev == devNull.st_rdev;
}

// Runs the start in a child with the descriptors closed; 0 when every check held, else the
// number of the first that failed.
int StartWithClosed(const std::vector<int>& closed) {
  int ends[2];
  if (pipe(ends) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    // A descriptor left open is the pipe's write end, so that the start is seen to keep it.
    for (int fd = 0; fd <= 2; ++fd) {
      dup2(ends[1], fd);
    }
    close(ends[0]);
    close(ends[1]);
    for (const int fd : closed) {
      close(fd);
    }
    SecureProcessStart();
    for (int fd = 0; fd <= 2; ++fd) {
      const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (OnDevNull(fd) != wasClosed) {
        _exit(10 + fd);
      }
    }
    // The next descriptor the program opens takes none of the three numbers.
    if (open("/dev/null", O_RDONLY) <= STDERR_FILENO) {
      _exit(20);
    }
    _exit(0);
  }
  close(ends[0]);
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ProcessStartTest, ClosedStandardDescriptorsAreOpenedOnDevNullAndOpenOnesKept) {
  const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    EXPECT_EQ(StartWithClosed(closed), 0) << ::testing::PrintToString(closed);
  }
}

TEST(ProcessStartTest, AWriteIntoAPipeWithoutAReaderFailsWithEpipeInsteadOfKilling) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    SecureProcessStart();
    int ends[2];
    if (pipe(ends) != 0) {
      _exit(2);
    }
    close(ends[0]);
    const bool failedWithEpipe = write(ends[1], "x", 1) == -1 && errno == EPIPE;
    _exit(failedWithEpipe ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wavfeed::host
