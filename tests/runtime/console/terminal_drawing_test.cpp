#include "runtime/console/terminal_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sink_test_support.h"

namespace wavfeed::runtime {
namespace {

using Writes = std::vector<std::string>;

class TerminalDrawingTest : public testing::Test {
 protected:
  void Open(CursorPosition start, std::deque<ScriptedKeys::Step> keys = {}) {
    console_ = ConsoleInto<TerminalDrawing>(capture_, {80, 25}, start, std::move(keys));
  }

  WriteCapture capture_;
  std::unique_ptr<ScreenConsole> console_;
};

TEST_F(TerminalDrawingTest, OpeningPutsTheCursorAtTheStartAndHidesIt) {
  Open({5, 7});
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[5;7H\x1b[?25l"});
}

// Each frame places the cursor first: between frames the terminal may have moved it itself
// (keys it echoed while the program was stopped).
TEST_F(TerminalDrawingTest, EachOperationIsOneWriteThatStartsWithAPosition) {
  Open({5, 7});
  capture_.Writes();
  console_->PrintText("ab");
  console_->PrintText("c");
  console_->LineEnd();
  EXPECT_EQ(capture_.Writes(), (Writes{"\x1b[0m\x1b[5;7Hab", "\x1b[0m\x1b[5;9Hc", "\x1b[6;1H"}));
}

TEST_F(TerminalDrawingTest, EveryWrapIsAnExplicitMoveAndEveryScrollALineFeedOnTheBottomRow) {
  Open({25, 79});
  capture_.Writes();
  console_->WriteAtCursor("abc");
  // "ab" fill the row; the scroll comes at once because "c" follows.
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[0m\x1b[25;79Hab\x1b[25;1H\nc"});
  console_->WriteAtCursor(std::string(79, 'x'));
  capture_.Writes();
  // The held scroll, then the line end's own.
  console_->LineEnd();
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[25;1H\n\n"});
}

TEST_F(TerminalDrawingTest, ControlBytesAndEscapesInTextArriveAsSymbols) {
  Open({1, 1});
  capture_.Writes();
  console_->PrintText("\x1b[31m\x07\x9b");
  // After a glyph that is not ASCII the cursor is placed again: the terminal may count it
  // otherwise.
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[0m\x1b[1;1H←\x1b[1;2H[31m•\x1b[1;7H¢\x1b[1;8H"});
}

TEST_F(TerminalDrawingTest, AWideGlyphIsFollowedByAnExplicitMove) {
  Open({1, 1});
  capture_.Writes();
  console_->PrintText("日x");
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[0m\x1b[1;1H日\x1b[1;3Hx"});
}

TEST_F(TerminalDrawingTest, TheCursorShowsOnlyWhileTheLineInputWaits) {
  Open({1, 1}, TypedText("a"));
  capture_.Writes();
  console_->PromptedLineInput("> ");
  EXPECT_EQ(capture_.Writes(),
            (Writes{"\x1b[0m\x1b[1;1H> \x1b[?25h", "\x1b[0m\x1b[1;3Ha", "\x1b[2;1H\x1b[?25l"}));
}

TEST_F(TerminalDrawingTest, BackspaceDrawsABlankAndStepsBack) {
  Open({1, 1}, KeysOf({Typed("a"), BACKSPACE}));
  console_->PromptedLineInput("");
  const Writes writes = capture_.Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[3], "\x1b[0m\x1b[1;1H \x1b[1;1H");
}

TEST_F(TerminalDrawingTest, TheEndMakesAHeldScrollSoTheNextProgramStartsOnAFreshRow) {
  Open({25, 71});
  console_->PrintText("0123456789");
  capture_.Writes();
  console_->Restore();
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[25;1H\n"});
  console_->PrintText("nothing after the end");
  EXPECT_EQ(capture_.Writes(), Writes{});
}

TEST_F(TerminalDrawingTest, WithoutAHeldScrollTheEndOnlyPlacesTheCursor) {
  Open({3, 1});
  console_->PrintText("open line");
  capture_.Writes();
  console_->Restore();
  EXPECT_EQ(capture_.Writes(), Writes{"\x1b[3;10H"});
}

// The whole picture again, row by row on erased rows (never the whole display at once, which
// some terminals first push into the scrollback): every written glyph (the blank left by an
// erasure is the display's own now), then the cursor and its visibility.
TEST(TerminalDrawingRedrawTest, ErasesEachRowAndDrawsEveryWrittenGlyph) {
  WriteCapture capture;
  TerminalDrawing drawing(capture.writeEnd());
  TextScreen screen({10, 3}, {2, 3}, drawing);
  screen.WriteAtCursor("ab日xy");
  screen.EraseGlyphBeforeCursor();
  screen.LineEnd();
  screen.Present();
  capture.Writes();
  screen.Redraw({10, 3});
  screen.Present();
  EXPECT_EQ(capture.Writes(),
            Writes{"\x1b[0m\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[2;3Hab日\x1b[2;7Hx"
                   "\x1b[3;1H\x1b[2K\x1b[?25l"});
}

// A smaller terminal shows the screen's left columns and the rows up to the cursor's, and the
// window follows the cursor down; what falls outside it stays on the screen, unseen. Half a wide
// glyph is not drawn at the terminal's last column, where the terminal would wrap it.
TEST(TerminalDrawingRedrawTest, ASmallerTerminalShowsAWindowThatHoldsTheCursor) {
  WriteCapture capture;
  TerminalDrawing drawing(capture.writeEnd());
  TextScreen screen({10, 6}, {1, 1}, drawing);
  screen.WriteAtCursor("top");
  screen.LineEnd();
  screen.WriteAtCursor("row2");
  screen.LineEnd();
  screen.WriteAtCursor("abc日");
  screen.Present();
  capture.Writes();

  screen.Redraw({4, 2});
  screen.Present();
  EXPECT_EQ(capture.Writes(),
            Writes{"\x1b[0m\x1b[1;1H\x1b[2Krow2\x1b[2;1H\x1b[2Kabc \x1b[2;4H\x1b[?25l"});
  screen.WriteAtCursor("d");
  screen.Present();
  EXPECT_EQ(capture.Writes(), Writes{"\x1b[2;4H"}) << "beyond the terminal's columns";
  screen.LineEnd();
  screen.Present();
  EXPECT_EQ(capture.Writes(), Writes{"\x1b[0m\x1b[1;1H\x1b[2Kabc \x1b[2;1H\x1b[2K"});
  EXPECT_EQ(screen.RowText(3), "abc日d");
}

// While the terminal has other rows than the screen, its line feed would scroll the wrong rows:
// a scroll draws the window again instead. Back at the screen's size, a scroll is the
// terminal's line feed again.
TEST(TerminalDrawingRedrawTest, AScrollOnAnotherHeightDrawsTheWindowAgain) {
  WriteCapture capture;
  TerminalDrawing drawing(capture.writeEnd());
  TextScreen screen({10, 3}, {3, 1}, drawing);
  screen.WriteAtCursor("x");
  screen.Redraw({10, 2});
  screen.Present();
  capture.Writes();

  screen.LineEnd();
  screen.Present();
  EXPECT_EQ(capture.Writes(), Writes{"\x1b[0m\x1b[1;1H\x1b[2Kx\x1b[2;1H\x1b[2K"});
  screen.Redraw({10, 3});
  screen.Present();
  EXPECT_EQ(capture.Writes(),
            Writes{"\x1b[0m\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2Kx\x1b[3;1H\x1b[2K\x1b[?25l"});
  screen.LineEnd();
  screen.Present();
  EXPECT_EQ(capture.Writes(), Writes{"\x1b[3;1H\n"});
}

}  // namespace
}  // namespace wavfeed::runtime
