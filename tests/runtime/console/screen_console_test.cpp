/*
 * Checks how the console lays out printed items, when it ends the program on a break request, how
 * it follows changes of the terminal and how it carries on when its output fails. The layout tests
 * read the screen model through a recording sink. The break and terminal tests raise real signals,
 * so their fixtures install the handlers before a test and remove them after it. A raised signal
 * only leaves a request or notice behind; a later console operation acts on it.
 */
#include "runtime/console/screen_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/process/break_request.h"
#include "host/process/program_end.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_test_support.h"
#include "runtime/console/line_stream.h"
#include "runtime/console/terminal_drawing.h"
#include "runtime/ends/program_end.h"
#include "screen_test_support.h"

namespace wavfeed::runtime {
namespace {

using Picture = std::vector<std::string>;

// 14 cells wide, which leaves 66 columns in an 80-column row.
const ByteString PLAYING = "Playing file: ";

struct FreshRowCase {
  std::size_t nameBytes;
  Picture rows;  // the first three rows after "Playing file: ", the name and a line end
};

// Found by the test library, which uses it to show the parameter when a case fails.
void PrintTo(const FreshRowCase& rowCase, std::ostream* out) {
  *out << rowCase.nameBytes << " bytes";
}

class FreshRowTest : public testing::TestWithParam<FreshRowCase> {};

TEST_P(FreshRowTest, AnItemThatDoesNotFitTheRowStartsOnTheNextOne) {
  TestConsole console;
  const ByteString name(GetParam().nameBytes, 'n');
  console.console->PrintText(PLAYING);
  console.console->PrintText(name);
  console.console->LineEnd();
  const Picture rows = Rows(console.screen());
  EXPECT_EQ(Picture(rows.begin(), rows.begin() + 3), GetParam().rows);
}

// 14 + 66 = 80 cells just fit. A name of 67 to 80 cells moves whole to row 2. At 81 no row could
// hold it, so it stays where it is and wraps: 66 cells on the first row and 15 on the next.
INSTANTIATE_TEST_SUITE_P(
    NameLengths, FreshRowTest,
    testing::Values(FreshRowCase{66, {PLAYING + std::string(66, 'n'), "", ""}},
                    FreshRowCase{67, {PLAYING, std::string(67, 'n'), ""}},
                    FreshRowCase{80, {PLAYING, std::string(80, 'n'), ""}},
                    FreshRowCase{81, {PLAYING + std::string(66, 'n'), std::string(15, 'n'), ""}}));

TEST(ScreenConsoleTest, TheFreshRowRuleCountsCellsNotBytes) {
  TestConsole console;
  console.console->PrintText(PLAYING);
  console.console->PrintText(std::string(64, 'n') + "日");  // 66 cells, 67 bytes
  // The item filled row 1 to its last column. Counted in bytes, 67 would exceed the 66 free
  // columns and the item would have started on row 2.
  EXPECT_EQ(CursorOf(console.screen()), (CursorPosition{2, 1}));
  console.console->PrintText("日");
  EXPECT_EQ(Rows(console.screen())[1], "日");
}

// The sign position holds a blank or a minus, so the items are " 1 ", "-7 " and " 255 ".
TEST(ScreenConsoleTest, ANumberItemIsTheSignPositionTheDigitsAndABlank) {
  TestConsole console;
  console.console->PrintText("First buffer number: ");
  console.console->PrintNumber(1);
  console.console->PrintNumber(-7);
  console.console->PrintNumber(255);
  EXPECT_EQ(Rows(console.screen())[0], "First buffer number:  1 -7  255 ");
}

TEST(ScreenConsoleTest, ANumberItemCountsItsTrailingBlankForTheFreshRow) {
  TestConsole console({80, 25}, {1, 78});
  console.console->PrintNumber(5);  // " 5 " needs columns 78..80: fits
  EXPECT_EQ(CursorOf(console.screen()), (CursorPosition{2, 1}));
  // One column further right the blank would need column 81, so the whole item moves, although the
  // sign position and the digit would still fit.
  TestConsole moved({80, 25}, {1, 79});
  moved.console->PrintNumber(5);
  EXPECT_EQ(Rows(moved.screen())[1], " 5 ");
}

// The label takes 21 cells and leaves 59. Single digits always fit the column they stand at, so
// the row fills completely and the other 11 digits go on below.
TEST(ScreenConsoleTest, BufferNumbersRunOnAcrossRowsWithoutABreak) {
  TestConsole console;
  console.console->PrintText("Next buffer numbers: ");
  std::string digits;
  for (int i = 0; i < 70; ++i) {
    const ByteString digit = i % 2 == 0 ? "1" : "2";
    console.console->PrintText(digit);
    digits += digit;
  }
  const Picture rows = Rows(console.screen());
  EXPECT_EQ(rows[0], "Next buffer numbers: " + digits.substr(0, 59));
  EXPECT_EQ(rows[1], digits.substr(59));
  // A two-digit value that would not fit the row's end starts the next row.
  TestConsole wide({80, 25}, {1, 80});
  wide.console->PrintText("12");
  EXPECT_EQ(Rows(wide.screen())[1], "12");
}

// Filling the bottom row does not scroll yet. The first "b" releases that scroll, and the one due
// after the last "b" is held in its turn, so 160 characters scroll the screen once.
TEST(ScreenConsoleTest, AHeldScrollCountsAsColumnOneOfAFreshRow) {
  TestConsole console({80, 25}, {25, 1});
  console.console->PrintText(std::string(80, 'a'));
  ASSERT_TRUE(console.screen().scrollPending());
  console.console->PrintText(std::string(80, 'b'));
  const Picture rows = Rows(console.screen());
  EXPECT_EQ(rows[23], std::string(80, 'a'));
  EXPECT_EQ(rows[24], std::string(80, 'b'));
  EXPECT_EQ(console.sink->scrolls, 1);
}

TEST(ScreenConsoleTest, EachOperationIsPresentedOnce) {
  TestConsole console;
  // The console already presents the screen when it is made, so the count starts from here.
  const int before = console.sink->presents;
  console.console->PrintText("a");
  console.console->LineEnd();
  console.console->WriteAtCursor("b");
  EXPECT_EQ(console.sink->presents - before, 3);
}

TEST(ScreenConsoleTest, RestoreFinishesOnceAndTheCommandTailIsKept) {
  TestConsole console({80, 25}, {1, 1}, {}, "song.wav");
  EXPECT_EQ(console.console->CommandTail(), "song.wav");
  console.console->Restore();
  console.console->Restore();
  EXPECT_EQ(console.sink->finishes, 1);
}

// Break requests: real signals through the real handlers.
class BreakRequestTest : public testing::Test {
 protected:
  void SetUp() override { host::terminal::InstallSignalHandlers(); }
  void TearDown() override { host::terminal::UninstallSignalHandlers(); }

  // Runs the step and gives the signal number carried by the ProgramEnd it throws, or 0 if it
  // returns normally. Comparing the result with a signal therefore also proves that the program
  // was ended.
  template <typename Step>
  static int EndSignalOf(Step step) {
    try {
      step();
    } catch (const host::ProgramEnd& end) {
      EXPECT_EQ(end.exitStatus, EXIT_NORMAL_END);
      return end.signalNumber;
    }
    return 0;
  }
};

TEST_F(BreakRequestTest, PrintingEndsTheProgramWithoutWritingAnything) {
  TestConsole console;
  // The handler has run by the time raise returns, so the request is pending at once.
  std::raise(SIGINT);
  EXPECT_TRUE(BreakRequestPending());
  // LineEnd and WriteAtCursor do not test the request; PrintText does, before it writes. Ending
  // the program also discards typed keys and clears the request.
  console.console->LineEnd();
  console.console->WriteAtCursor("written");
  EXPECT_EQ(EndSignalOf([&] { console.console->PrintText("never"); }), SIGINT);
  EXPECT_EQ(Rows(console.screen())[1], "written");
  EXPECT_EQ(console.keys->discards, 1);
  EXPECT_FALSE(BreakRequestPending());
}

TEST_F(BreakRequestTest, PrintingANumberEndsTheProgramToo) {
  TestConsole console;
  std::raise(SIGTERM);
  EXPECT_EQ(EndSignalOf([&] { console.console->PrintNumber(1); }), SIGTERM);
  EXPECT_EQ(Rows(console.screen())[0], "");
}

// The second step raises the signal during the wait and gives no key. The Enter after it must not
// be reached: the cursor stays behind "Name: a", at column 8 of row 1.
TEST_F(BreakRequestTest, TheKeyWaitEndsTheProgramWithoutALineEnd) {
  TestConsole console({80, 25}, {1, 1},
                      {{Typed("a"), {}}, {std::nullopt, [] { std::raise(SIGHUP); }}, {ENTER, {}}});
  EXPECT_EQ(EndSignalOf([&] { console.console->PromptedLineInput("Name: "); }), SIGHUP);
  EXPECT_EQ(Rows(console.screen())[0], "Name: a");
  EXPECT_EQ(CursorOf(console.screen()), (CursorPosition{1, 8}));
}

TEST_F(BreakRequestTest, AFailureEndsTheProgramWithItsSentenceAndTheOutputFailedStatus) {
  TestConsole console;
  host::RaiseBreakRequestForFailure("sound output lost: Connection terminated", 3);
  try {
    console.console->PrintText("never");
    // Reached only if nothing was thrown.
    FAIL() << "printing went on";
  } catch (const host::ProgramEnd& end) {
    EXPECT_EQ(end.exitStatus, host::EXIT_OUTPUT_FAILED);
    EXPECT_EQ(end.signalNumber, 0);
    EXPECT_EQ(end.failure, "sound output lost: Connection terminated");
  }
  EXPECT_EQ(Rows(console.screen())[0], "");
}

// The request is there before the input starts, yet the prompt still appears; the program ends at
// the key wait.
TEST_F(BreakRequestTest, ThePromptItselfDoesNotTestTheRequest) {
  TestConsole console({80, 25}, {1, 1}, {{std::nullopt, {}}});
  std::raise(SIGINT);
  EXPECT_EQ(EndSignalOf([&] { console.console->PromptedLineInput("Name: "); }), SIGINT);
  EXPECT_EQ(Rows(console.screen())[0], "Name: ");
}

// A resize and a return from a stop: the next console operation draws the whole screen
// again, on the terminal at the size it has then; the screen keeps its own.
class TerminalNoticeTest : public testing::Test {
 protected:
  void SetUp() override { host::terminal::InstallSignalHandlers(); }
  void TearDown() override { host::terminal::UninstallSignalHandlers(); }

  // Sets the size from the terminal's side of the pty; the console reads it through the program's
  // side.
  void SetPtySize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(pty_.terminalFd(), TIOCSWINSZ, &size);
  }

  host::terminal::Pty pty_;
};

TEST_F(TerminalNoticeTest, AResizeOrAContinueDrawsTheWholeScreenAgain) {
  auto recording = std::make_unique<RecordingSink>();
  // The console takes ownership of the sink, so a plain pointer is kept for the checks.
  RecordingSink* sink = recording.get();
  ScreenConsole::Parts parts;
  parts.sink = std::move(recording);
  // The first step resizes the terminal during the key wait and wakes it without a key; the second
  // ends the input.
  parts.keys =
      std::make_unique<ScriptedKeys>(std::deque<ScriptedKeys::Step>{{std::nullopt,
                                                                     [this] {
                                                                       SetPtySize(300, 300);
                                                                       std::raise(SIGWINCH);
                                                                     }},
                                                                    {ENTER, {}}});
  parts.sizeFd = pty_.programFd();
  ScreenConsole console(std::move(parts));

  // A new size alone draws nothing. The first signal makes the next print redraw, and that print
  // reads the size as it is then.
  SetPtySize(30, 8);
  console.PrintText("a");
  EXPECT_EQ(sink->redraws, 0) << "nothing happened to the terminal";
  std::raise(SIGCONT);
  console.PrintText("b");
  EXPECT_EQ(sink->redraws, 1);
  EXPECT_EQ(sink->lastDisplay, (TerminalSize{30, 8}));

  console.PromptedLineInput("> ");
  EXPECT_EQ(sink->redraws, 2) << "the key wait follows the terminal too";
  EXPECT_EQ(sink->lastDisplay, (TerminalSize{300, 300}));
  // Neither the smaller nor the larger terminal changes the console's own 80x25 screen or the text
  // on it.
  EXPECT_EQ(sink->Screen().columns(), 80);
  EXPECT_EQ(sink->Screen().rows(), 25);
  EXPECT_EQ(Rows(sink->Screen())[0], "ab> ");
}

// A screen that cannot be written: the console says why, once, and goes on without it.
template <typename Sink>
void ExpectTheConsoleGoesOnWithoutAFullScreen() {
  // Opening this device succeeds, but every write to it fails with "No space left on device".
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ScreenConsole::Parts parts;
  parts.sink = std::make_unique<Sink>(full);
  parts.keys = std::make_unique<ScriptedKeys>(TypedText("song.wav"));
  ScreenConsole console(std::move(parts));
  console.PromptedLineInput("Please enter file name: ");
  // The typed line arrives even though the prompt could not be shown, since keys do not depend on
  // the sink.
  EXPECT_EQ(console.TakeTextItem(), "song.wav");
  console.PrintText("Playing file: song.wav");
  console.Restore();
  EXPECT_EQ(console.ScreenFailure(), "screen output failed: No space left on device");
  close(full);
}

TEST(ScreenOutputFailureTest, OnATerminalDrawing) {
  ExpectTheConsoleGoesOnWithoutAFullScreen<TerminalDrawing>();
}

TEST(ScreenOutputFailureTest, OnAStreamOfLines) {
  ExpectTheConsoleGoesOnWithoutAFullScreen<LineStream>();
}

}  // namespace
}  // namespace wavfeed::runtime
