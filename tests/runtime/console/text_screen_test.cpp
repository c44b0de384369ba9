/*
 * Drives a text screen through writes, line ends and erasures, then checks its cells, its cursor
 * and what reached its sink. Each test builds a Screen, which joins the screen under test to a
 * recording sink, and compares rows as text without their trailing blanks. Positions give the row
 * first and count from 1. Several cases turn on one rule: a glyph that fills the bottom right cell
 * does not scroll at once, but leaves a pending scroll that the next glyph or line end carries out
 * and an erasure drops.
 */
#include "runtime/console/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_test_support.h"

namespace wavfeed::runtime {
namespace {

using Picture = std::vector<std::string>;

// A screen of the given size with its cursor at start, and the sink it reports to.
struct Screen {
  explicit Screen(TerminalSize size = {80, 25}, CursorPosition start = {1, 1})
      : screen(size, start, sink) {}

  // The rows from first to last (1-based), as they show.
  Picture RowsFrom(int first, int last) const {
    Picture rows;
    for (int row = first; row <= last; ++row) {
      rows.push_back(screen.RowText(row));
    }
    return rows;
  }

  // The sink must stay above the screen: members are constructed in this order, and the
  // constructor hands sink to screen, which would otherwise get an object not yet constructed.
  RecordingSink sink;
  TextScreen screen;
};

const CursorPosition BOTTOM_LEFT{25, 1};

TEST(TextScreenTest, StartsHiddenAtTheGivenCursorKeptInside) {
  Screen inside({80, 25}, {7, 33});
  EXPECT_EQ(CursorOf(inside.screen), (CursorPosition{7, 33}));
  EXPECT_FALSE(inside.screen.cursorVisible());
  EXPECT_FALSE(inside.screen.scrollPending());
  // Row and column are each pulled back to the nearest edge: 40 becomes 25 and 90 becomes 80.
  Screen outside({80, 25}, {40, 90});
  EXPECT_EQ(CursorOf(outside.screen), (CursorPosition{25, 80}));
}

TEST(TextScreenTest, WritingWrapsPastColumn80OntoTheNextRow) {
  Screen s;
  EXPECT_EQ(s.screen.WriteAtCursor(std::string(81, 'x')), 81u);
  EXPECT_EQ(s.RowsFrom(1, 3), (Picture{std::string(80, 'x'), "x", ""}));
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{2, 2}));
  // A row is reported once the cursor leaves it, so row 2, where the cursor still stands, is
  // absent.
  EXPECT_EQ(s.sink.rowsLeft, Picture{std::string(80, 'x')});
  EXPECT_EQ(s.sink.scrolls, 0);
  EXPECT_EQ(s.screen.Cell(1, 80).attribute, TEXT_ATTRIBUTE);
}

TEST(TextScreenTest, TheLastCellOfTheScreenHoldsItsScrollBack) {
  // From column 71, ten characters take columns 71 to 80, so the last one lands exactly in the
  // bottom right cell.
  Screen s({80, 25}, {25, 71});
  s.screen.WriteAtCursor("0123456789");
  EXPECT_TRUE(s.screen.scrollPending());
  EXPECT_EQ(CursorOf(s.screen), BOTTOM_LEFT);
  EXPECT_EQ(s.sink.scrolls, 0);
  EXPECT_EQ(s.screen.RowText(25), std::string(70, ' ') + "0123456789");

  // An empty text places no glyph, so it must not set off the pending scroll.
  s.screen.WriteAtCursor("");
  EXPECT_TRUE(s.screen.scrollPending());

  s.screen.WriteAtCursor("a");
  EXPECT_FALSE(s.screen.scrollPending());
  EXPECT_EQ(s.sink.scrolls, 1);
  EXPECT_EQ(s.RowsFrom(24, 25), (Picture{std::string(70, ' ') + "0123456789", "a"}));
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{25, 2}));
}

TEST(TextScreenTest, ALineEndAfterAHeldScrollLeavesOneEmptyRow) {
  Screen s({80, 25}, BOTTOM_LEFT);
  s.screen.WriteAtCursor(std::string(80, 'x'));
  s.screen.LineEnd();
  // Two scrolls happen, the pending one and then the line end's own, which carry the full row from
  // 25 through 24 to 23.
  EXPECT_EQ(s.RowsFrom(23, 25), (Picture{std::string(80, 'x'), "", ""}));
  EXPECT_EQ(CursorOf(s.screen), BOTTOM_LEFT);
  EXPECT_EQ(s.sink.scrolls, 2);
}

TEST(TextScreenTest, OnTheBottomRowATextThatGoesOnScrollsAtOnce) {
  Screen s({80, 25}, {25, 79});
  // "a" and "b" fill columns 79 and 80; "c" then needs a new row within the same call, so the
  // scroll is done before the call returns.
  s.screen.WriteAtCursor("abcd");
  EXPECT_FALSE(s.screen.scrollPending());
  EXPECT_EQ(s.sink.scrolls, 1);
  EXPECT_EQ(s.RowsFrom(24, 25), (Picture{std::string(78, ' ') + "ab", "cd"}));
}

TEST(TextScreenTest, ALineEndGoesToColumn1OfTheNextRowWhateverTheColumn) {
  Screen s;
  s.screen.LineEnd();
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{2, 1}));
  s.screen.WriteAtCursor(std::string(80, 'x'));
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{3, 1}));
  s.screen.LineEnd();
  // The 80 characters had already taken the cursor to row 3, so the line end leaves that row empty
  // instead of merely finishing row 2.
  EXPECT_EQ(s.RowsFrom(1, 4), (Picture{"", std::string(80, 'x'), "", ""}));
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{4, 1}));
  EXPECT_EQ(s.sink.rowsLeft, (Picture{"", std::string(80, 'x'), ""}));
}

TEST(TextScreenTest, ALineEndOnTheBottomRowScrolls) {
  Screen s({80, 25}, BOTTOM_LEFT);
  s.screen.WriteAtCursor("last");
  s.screen.LineEnd();
  EXPECT_EQ(s.RowsFrom(24, 25), (Picture{"last", ""}));
  EXPECT_EQ(CursorOf(s.screen), BOTTOM_LEFT);
  EXPECT_EQ(s.screen.Cell(25, 1).content, CellContent::BLANK);
}

TEST(TextScreenTest, ControlBytesShowAsSymbolsAndMoveNothing) {
  Screen s;
  // Eight bytes give eight one-cell symbols, so the cursor ends in column 9; carriage return, line
  // feed, tab and backspace get no movement of their own.
  s.screen.WriteAtCursor("a\r\nb\tc\x07\x08");
  EXPECT_EQ(s.screen.RowText(1), "a♪◙b○c•◘");
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{1, 9}));
}

TEST(TextScreenTest, ErasingStepsBackAcrossTheRowStart) {
  Screen s;
  s.screen.WriteAtCursor(std::string(80, 'x'));
  ASSERT_EQ(CursorOf(s.screen), (CursorPosition{2, 1}));
  EXPECT_TRUE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{1, 80}));
  EXPECT_EQ(s.screen.RowText(1), std::string(79, 'x'));
  EXPECT_EQ(s.screen.Cell(1, 80).content, CellContent::BLANK);
}

TEST(TextScreenTest, ErasingDropsAHeldScroll) {
  Screen s({80, 25}, {25, 80});
  // The cursor now reads as row 25, column 1 with the scroll pending, though the glyph is still in
  // row 25; erasing has to return to column 80 of that same row.
  s.screen.WriteAtCursor("z");
  ASSERT_TRUE(s.screen.scrollPending());
  EXPECT_TRUE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_FALSE(s.screen.scrollPending());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{25, 80}));
  EXPECT_EQ(s.sink.scrolls, 0);
  EXPECT_EQ(s.screen.RowText(25), "");
}

TEST(TextScreenTest, ErasingDoesNothingInTheTopLeftCell) {
  Screen s;
  // A baseline is taken so that the check does not depend on what building the screen reported.
  const int changes = s.sink.cellChanges;
  EXPECT_FALSE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{1, 1}));
  EXPECT_EQ(s.sink.cellChanges, changes);
}

TEST(TextScreenTest, AWideGlyphTakesTwoCellsAndWrapsWhole) {
  Screen s({80, 25}, {1, 79});
  s.screen.WriteAtCursor("日");
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{2, 1}));
  EXPECT_EQ(s.screen.Cell(1, 80).content, CellContent::WIDE_RIGHT);

  // The 79 characters leave one free cell, too few for a wide glyph, so column 80 is marked as a
  // gap and the glyph takes columns 1 and 2 of row 3.
  s.screen.WriteAtCursor(std::string(79, 'x') + "本");
  EXPECT_EQ(s.screen.RowText(2), std::string(79, 'x'));
  EXPECT_TRUE(s.screen.Cell(2, 80).wrapGap);
  EXPECT_EQ(s.screen.RowText(3), "本");
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{3, 3}));

  // Erased, it gives its gap back: the cursor is where it stood before the glyph came.
  EXPECT_TRUE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{2, 80}));
  EXPECT_EQ(s.screen.RowText(3), "");
  EXPECT_TRUE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{2, 79}));
}

TEST(TextScreenTest, AWideGlyphThatWrapsOnTheBottomRowScrollsFirst) {
  Screen s({80, 25}, {25, 80});
  s.screen.WriteAtCursor("日");
  EXPECT_EQ(s.sink.scrolls, 1);
  EXPECT_EQ(s.RowsFrom(24, 25), (Picture{"", "日"}));
  EXPECT_TRUE(s.screen.Cell(24, 80).wrapGap);
  // The gap moved up to row 24 with its row, and erasing follows it there; the scroll itself is
  // not undone.
  EXPECT_TRUE(s.screen.EraseGlyphBeforeCursor());
  EXPECT_EQ(CursorOf(s.screen), (CursorPosition{24, 80}));
}

TEST(TextScreenTest, AGlyphWiderThanTheScreenShowsItsBytesInstead) {
  // One column cannot hold a glyph of two cells, so its UTF-8 bytes E6 97 A5 show as their code
  // page 437 symbols, one to a row.
  Screen s({1, 3});
  EXPECT_EQ(s.screen.WriteAtCursor("日"), 3u);
  EXPECT_EQ(s.RowsFrom(1, 3), (Picture{"µ", "ù", "Ñ"}));
}

}  // namespace
}  // namespace wavfeed::runtime
