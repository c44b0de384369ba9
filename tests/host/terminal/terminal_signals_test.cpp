#include "host/terminal/terminal_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "host/terminal/break_request.h"
#include "host/terminal/terminal_state.h"
#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

bool WakeupWaiting() {
  pollfd ready{WakeupFd(), POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

class TerminalSignalsTest : public testing::Test {
 protected:
  void SetUp() override { InstallSignalHandlers(); }
  void TearDown() override { UninstallSignalHandlers(); }
};

TEST_F(TerminalSignalsTest, EachBreakSignalIsRecordedAndWakesTheKeyWait) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    InstallSignalHandlers();
    EXPECT_FALSE(PendingBreakRequest());
    EXPECT_FALSE(WakeupWaiting());
    std::raise(signalNumber);
    ASSERT_TRUE(PendingBreakRequest());
    EXPECT_EQ(PendingBreakRequest()->signalNumber, signalNumber);
    EXPECT_TRUE(WakeupWaiting());
    DrainWakeups();
    EXPECT_FALSE(WakeupWaiting());
    MarkBreakRequestActedOn();
    EXPECT_FALSE(PendingBreakRequest());
  }
}

TEST_F(TerminalSignalsTest, AResizeIsNoticedOnce) {
  EXPECT_FALSE(TakeResizeNotice());
  std::raise(SIGWINCH);
  EXPECT_TRUE(WakeupWaiting());
  EXPECT_TRUE(TakeResizeNotice());
  EXPECT_FALSE(TakeResizeNotice());
}

TEST_F(TerminalSignalsTest, UninstallingPutsTheDispositionsFoundBack) {
  constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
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
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminalSignalsEndTest, ARequestAfterTheFirstWasActedOnEndsTheProcessToo) {
  const int status = StatusOfChild([] {
    InstallSignalHandlers();
    std::raise(SIGHUP);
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
    RaiseBreakRequestForFailure("sound output lost: Connection terminated", 3);
    std::raise(SIGTERM);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminalSignalsEndTest, TheEndAtOncePutsTheTerminalBack) {
  static Pty* pty = nullptr;
  Pty terminal;
  pty = &terminal;
  const termios found = ModesOf(terminal.programFd());
  const int status = StatusOfChild([] {
    AdoptTerminal(pty->programFd(), -1);
    InstallSignalHandlers();
    EnterKeyMode();
    std::raise(SIGINT);
    std::raise(SIGINT);
    _exit(1);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(SameModes(ModesOf(terminal.programFd()), found));
}

TEST(TerminalSignalsEndTest, ABreakSignalIgnoredAtStartStaysIgnored) {
  const int status = StatusOfChild([] {
    std::signal(SIGHUP, SIG_IGN);
    InstallSignalHandlers();
    std::raise(SIGHUP);
    _exit(PendingBreakRequest() ? 1 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wavfeed::host::terminal
