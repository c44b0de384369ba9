/*
 * Checks how a cursor report is picked out of terminal input, first on fixed strings and then over
 * a pty. FindCursorReport splits bytes into a position and everything else. QueryCursorPosition
 * sends the question, then collects input until the answer or the timeout, so keys typed meanwhile
 * must come back in otherBytes.
 */
#include "host/terminal/cursor_report.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

using namespace std::chrono_literals;

TEST(CursorReportTest, FindsTheReportAmongTypedBytes) {
  struct ReportCase {
    std::string bytes;
    std::optional<CursorPosition> position;
    std::string otherBytes;
  };
  // A report without its final R, with an empty row or with the row 99999 gives no position, and
  // its bytes all stay in otherBytes.
  const ReportCase cases[] = {
      {"\x1b[24;1R", CursorPosition{24, 1}, ""},
      {"ab\x1b[3;17Rc", CursorPosition{3, 17}, "abc"},
      {"\x1b[A\x1b[12;80R", CursorPosition{12, 80}, "\x1b[A"},
      {"\x1b[12;80", std::nullopt, "\x1b[12;80"},
      {"\x1b[;5R", std::nullopt, "\x1b[;5R"},
      {"\x1b[99999;1R", std::nullopt, "\x1b[99999;1R"},
      {"", std::nullopt, ""},
  };
  for (const auto& [bytes, position, otherBytes] : cases) {
    const CursorReport report = FindCursorReport(bytes);
    EXPECT_EQ(report.position, position) << testing::PrintToString(bytes);
    EXPECT_EQ(report.otherBytes, otherBytes) << testing::PrintToString(bytes);
  }
}

TEST(CursorReportTest, AsksTheTerminalAndKeepsWhatWasTypedBeforeTheAnswer) {
  Pty pty;
  pty.EnterRawMode();
  std::thread terminal([&] {
    // The question is four bytes long, and the answer is typed only after it has arrived.
    EXPECT_EQ(pty.ReadFromProgram(4, 2s), "\x1b[6n");
    pty.Type("x\x1b[7;9Ry");
  });
  const CursorReport report = QueryCursorPosition(pty.programFd(), pty.programFd(), 2s);
  terminal.join();
  EXPECT_EQ(report.position, (CursorPosition{7, 9}));
  EXPECT_EQ(report.otherBytes, "xy");
}

TEST(CursorReportTest, ATerminalThatDoesNotAnswerGivesNoPosition) {
  Pty pty;
  pty.EnterRawMode();
  pty.Type("typed");
  const CursorReport report = QueryCursorPosition(pty.programFd(), pty.programFd(), 50ms);
  EXPECT_FALSE(report.position);
  EXPECT_EQ(report.otherBytes, "typed");
}

}  // namespace
}  // namespace wavfeed::host::terminal
