#include "host/terminal/terminal_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

using namespace std::chrono_literals;

class TerminalStateTest : public testing::Test {
 protected:
  // Drawn output the test does not look at would fill the pty and block the program.
  std::string Drawn() const { return pty_.ReadFromProgram(4096, 50ms); }

  Pty pty_;
};

TEST_F(TerminalStateTest, KeyModeIsRawInputWithSignalsAndOutputAsFound) {
  const termios found = ModesOf(pty_.programFd());
  AdoptTerminal(pty_.programFd(), -1);
  EnterKeyMode();
  const termios keyMode = ModesOf(pty_.programFd());
  EXPECT_EQ(keyMode.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
  EXPECT_NE(keyMode.c_lflag & ISIG, 0u);
  EXPECT_EQ(keyMode.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(keyMode.c_oflag, found.c_oflag);
  EXPECT_EQ(keyMode.c_cc[VMIN], 1);
  PutTerminalBack();
  EXPECT_TRUE(SameModes(ModesOf(pty_.programFd()), found));
}

TEST_F(TerminalStateTest, PuttingBackRestoresTheExactModesFoundAndShowsTheCursor) {
  termios unusual = ModesOf(pty_.programFd());
  unusual.c_cc[VERASE] = 0x08;
  unusual.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  tcsetattr(pty_.programFd(), TCSANOW, &unusual);
  const termios found = ModesOf(pty_.programFd());

  AdoptTerminal(pty_.programFd(), pty_.programFd());
  EnterKeyMode();
  PutTerminalBack();
  EXPECT_TRUE(SameModes(ModesOf(pty_.programFd()), found));
  EXPECT_EQ(Drawn(), "\x1b[0m\x1b[?25h");

  PutTerminalBackOnce();  // already done: writes nothing more
  EXPECT_EQ(Drawn(), "");
}

TEST_F(TerminalStateTest, TheFileStatusFlagsStayAsFound) {
  const int found = fcntl(pty_.programFd(), F_GETFL) | O_NONBLOCK;
  fcntl(pty_.programFd(), F_SETFL, found);
  AdoptTerminal(pty_.programFd(), pty_.programFd());
  EnterKeyMode();
  PutTerminalBack();
  EXPECT_EQ(fcntl(pty_.programFd(), F_GETFL), found);
  Drawn();
}

// Resuming acts only in the foreground of the terminal, so this runs in a child process that
// has the pty as its controlling terminal; the exit code says which check failed.
TEST_F(TerminalStateTest, ASuspensionLeavesTheModesFoundAndTheResumeTakesKeyModeBack) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    ioctl(pty_.programFd(), TIOCSCTTY, 0);
    const termios found = ModesOf(pty_.programFd());
    AdoptTerminal(pty_.programFd(), pty_.programFd());
    EnterKeyMode();
    const termios keyMode = ModesOf(pty_.programFd());
    RememberCursorShown(false);
    LeaveForSuspension();
    if (!SameModes(ModesOf(pty_.programFd()), found)) {
      _exit(1);
    }
    ResumeKeyMode();
    if (!SameModes(ModesOf(pty_.programFd()), keyMode)) {
      _exit(2);
    }
    PutTerminalBack();
    ResumeKeyMode();  // after the end nothing is taken back
    _exit(SameModes(ModesOf(pty_.programFd()), found) ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Drawn(), "\x1b[0m\x1b[?25h\x1b[?25l\x1b[0m\x1b[?25h");
}

TEST_F(TerminalStateTest, InTheBackgroundTheResumeLeavesTheTerminalAlone) {
  const termios found = ModesOf(pty_.programFd());
  AdoptTerminal(pty_.programFd(), pty_.programFd());
  EnterKeyMode();
  LeaveForSuspension();
  ResumeKeyMode();  // the test process is not in the pty's foreground: it has no foreground
  EXPECT_TRUE(SameModes(ModesOf(pty_.programFd()), found));
  EXPECT_EQ(Drawn(), "\x1b[0m\x1b[?25h");
  PutTerminalBack();
  Drawn();
}

}  // namespace
}  // namespace wavfeed::host::terminal
