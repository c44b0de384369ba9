/*
 * Checks the limits put on a terminal's size and reading that size from a descriptor.
 */
#include "host/terminal/terminal_size.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

TEST(TerminalSizeTest, DimensionsAreKeptWithinOneToTheLimit) {
  struct SizeCase {
    int columns;
    int rows;
    TerminalSize fitted;
  };
  // Each dimension is fitted by itself: 0 becomes 80 columns or 25 rows, and more than 1024
  // becomes 1024. So 0x40 gives 80x40, and 65535x1025 gives 1024x1024.
  const SizeCase cases[] = {
      {80, 25, {80, 25}},     {132, 50, {132, 50}},       {1, 1, {1, 1}},
      {300, 400, {300, 400}}, {1024, 1024, {1024, 1024}}, {65535, 1025, {1024, 1024}},
      {0, 0, {80, 25}},       {0, 40, {80, 40}},          {40, 0, {40, 25}},
  };
  for (const auto& [columns, rows, fitted] : cases) {
    EXPECT_EQ(FitTerminalSize(columns, rows), fitted) << columns << "x" << rows;
  }
}

TEST(TerminalSizeTest, ReadsTheSizeOfATerminalAndNothingOfAPipe) {
  Pty pty;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  // Both sides of a pty share one window size, so setting it here shows on the program's side.
  ioctl(pty.terminalFd(), TIOCSWINSZ, &size);
  EXPECT_EQ(ReadTerminalSize(pty.programFd()), (TerminalSize{100, 30}));

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(ReadTerminalSize(ends[1]));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace wavfeed::host::terminal
