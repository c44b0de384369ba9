/*
 * Checks the handlers for break, resize and continue signals. The first break signal is recorded
 * as the pending request and makes BreakRequestFd() readable; a further one ends the process by
 * that signal. Resize and continue use a separate descriptor and a notice that is taken once.
 * Handlers and request belong to the whole process, so the fixture installs and uninstalls around
 * each test, and cases that end the process run in a forked child.
 */
#include "host/terminal/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "host/process/break_request.h"
#include "host/terminal/terminal_state.h"
#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

// Looks without waiting or reading, so a check does not use up the wake-up it finds.
bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

class TerminalSignalsTest : public testing::Test {
 protected:
  void SetUp() override { InstallSignalHandlers(); }
  void TearDown() override { UninstallSignalHandlers(); }
};

TEST_F(TerminalSignalsTest, EachBreakSignalIsRecordedAndWakesTheKeyWait) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    // Installing again starts the round with no request held. Otherwise the second signal would
    // count as a repeat and end the test process, even though the first was acted on.
    InstallSignalHandlers();
    EXPECT_FALSE(PendingBreakRequest());
    EXPECT_FALSE(Readable(BreakRequestFd()));
    std::raise(signalNumber);
    ASSERT_TRUE(PendingBreakRequest());
    EXPECT_EQ(PendingBreakRequest()->signalNumber, signalNumber);
    EXPECT_TRUE(Readable(BreakRequestFd()));
    EXPECT_FALSE(Readable(ResizeWakeupFd())) << "a break is no resize";
    MarkBreakRequestActedOn();
    EXPECT_FALSE(Readable(BreakRequestFd()));
    EXPECT_FALSE(PendingBreakRequest());
  }
}

// A resize and a continue wake the key wait through a wake-up of their own, never the waits
// that only care about the break request.
TEST_F(TerminalSignalsTest, AResizeOrAContinueIsNoticedOnceAndWakesOnlyTheKeyWait) {
  for (int signalNumber : {SIGWINCH, SIGCONT}) {
    InstallSignalHandlers();
    EXPECT_FALSE(TakeResizeNotice());
    EXPECT_FALSE(Readable(ResizeWakeupFd()));
    std::raise(signalNumber);
    EXPECT_TRUE(Readable(ResizeWakeupFd())) << signalNumber;
    EXPECT_FALSE(Readable(BreakRequestFd())) << signalNumber;
    EXPECT_FALSE(PendingBreakRequest());
    // The first take clears the notice, so one signal leads to one reaction. The descriptor is
    // emptied by ConsumeResizeWakeup below.
    EXPECT_TRUE(TakeResizeNotice());
    EXPECT_FALSE(TakeResizeNotice());
    ConsumeResizeWakeup();
    EXPECT_FALSE(Readable(ResizeWakeupFd()));
  }
}

TEST_F(TerminalSignalsTest, UninstallingPutsTheDispositionsFoundBack) {
  constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
  // Undoes the fixture's install, so that the dispositions read next are those from before the
  // handlers. TearDown uninstalls once more after the test, with nothing installed.
  UninstallSignalHandlers();
  struct sigaction found[6]{};
  for (int i = 0; i < 6; ++i) {
    sigaction(SIGNALS[i], nullptr, &found[i]);
  }
  InstallSignalHandlers();
  UninstallSignalHandlers();
  for (int i = 0; i < 6; ++i) {
    struct sigaction now = {};
    sigaction(SIGNALS[i], nullptr, &now);
    EXPECT_EQ(now.sa_handler, found[i].sa_handler) << SIGNALS[i];
  }
}

// The cases below end a process, so each runs in a child of its own.
int StatusOfChild(void (*body)()) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(TerminalSignalsEndTest, ASecondRequestEndsTheProcessAtOnceByItsSignal) {
  const int status = StatusOfChild([] {
    InstallSignalHandlers();
    std::raise(SIGINT);
    std::raise(SIGTERM);
    // Reached only if the second signal let the process live; the parent then sees a normal exit
    // and WIFSIGNALED fails.
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminalSignalsEndTest, ARequestAfterTheFirstWasActedOnEndsTheProcessToo) {
  const int status = StatusOfChild([] {
    InstallSignalHandlers();
    std::raise(SIGHUP);
    // Acting on the request clears it from view but does not make room for another: the next
    // signal still counts as the second.
    MarkBreakRequestActedOn();
    std::raise(SIGINT);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(TerminalSignalsEndTest, ABreakSignalAfterAFailureRequestEndsTheProcessAtOnce) {
  const int status = StatusOfChild([] {
    InstallSignalHandlers();
    // The failure takes the place of the first request, so a single signal is enough to end the
    // process.
    RaiseBreakRequestForFailure("sound output lost: Connection terminated", 3);
    std::raise(SIGTERM);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminalSignalsEndTest, TheEndAtOncePutsTheTerminalBack) {
  // The child's body is a plain function pointer, so its lambda cannot capture; a static pointer
  // gives it the pty.
  static Pty* pty = nullptr;
  Pty terminal;
  pty = &terminal;
  const termios found = ModesOf(terminal.programFd());
  const int status = StatusOfChild([] {
    AdoptTerminal(pty->programFd(), -1);
    InstallSignalHandlers();
    EnterKeyMode();
    // The first SIGINT is just recorded and leaves key mode on; the second has to restore the
    // modes before it ends the process.
    std::raise(SIGINT);
    std::raise(SIGINT);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // Modes belong to the terminal and not to a process, so the parent sees what the child left
  // behind.
  EXPECT_TRUE(SameModes(ModesOf(terminal.programFd()), found));
}

TEST(TerminalSignalsEndTest, ABreakSignalIgnoredAtStartStaysIgnored) {
  const int status = StatusOfChild([] {
    std::signal(SIGHUP, SIG_IGN);
    InstallSignalHandlers();
    std::raise(SIGHUP);
    // The exit status carries the answer to the parent: 0 when the ignored signal left no request.
    _exit(PendingBreakRequest() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wavfeed::host::terminal
