/*
 * Holds the grid of cells and the cursor, and reports each change to the sink as it is made.
 * Writing cuts the text into glyphs, puts them cell by cell and wraps at the row's end. When the
 * last glyph of a text fills the bottom row, the scroll is held in scrollPending_: the next glyph
 * or line end makes it, and an erase cancels it.
 */
#include "runtime/console/text_screen.h"

#include <algorithm>
#include <utility>

#include "runtime/console/glyphs.h"

namespace wavfeed::runtime {
namespace {

const ScreenCell BLANK_CELL{" ", CellContent::BLANK, false, TEXT_ATTRIBUTE};

bool IsWritten(const ScreenCell& cell) {
  return cell.content == CellContent::GLYPH || cell.content == CellContent::WIDE_RIGHT;
}

}  // namespace

TextScreen::TextScreen(TerminalSize size, CursorPosition start, ScreenSink& sink)
    : sink_(sink),
      columns_(size.columns),
      rows_(size.rows),
      cursorRow_(std::clamp(start.row, 1, size.rows)),
      cursorColumn_(std::clamp(start.column, 1, size.columns)),
      cells_(size.rows, std::vector<ScreenCell>(size.columns)) {}

std::string TextScreen::RowText(int row) const {
  const std::vector<ScreenCell>& cells = cells_[row - 1];
  // base() stands just past the last written cell, or at the row's start when none is written, so
  // the text ends there. Unwritten cells before it count as blanks.
  const auto lastWritten = std::find_if(cells.rbegin(), cells.rend(), IsWritten);
  std::string text;
  for (auto cell = cells.begin(); cell != lastWritten.base(); ++cell) {
    text += IsWritten(*cell) ? cell->shown : " ";
  }
  return text;
}

std::size_t TextScreen::WriteAtCursor(std::string_view text) {
  std::size_t glyphCount = 0;
  while (!text.empty()) {
    Glyph glyph = NextGlyph(text);
    // A glyph wider than the whole row would not fit even after a wrap. Both calls read the front
    // of text, so its bytes are removed only afterwards.
    if (glyph.cells > columns_) {
      glyph = SymbolGlyph(text);
    }
    text.remove_prefix(glyph.byteCount);
    // Without the scroll first, the glyph would overwrite column 1 of the full bottom row.
    if (scrollPending_) {
      scrollPending_ = false;
      Scroll();
    }
    // With 80 columns, a wide glyph at column 80 would end at 81: column 80 is left blank and the
    // glyph starts the next row. The mark is set after Blank, which replaces the whole cell, and
    // lets an erase find its way back.
    if (cursorColumn_ + glyph.cells - 1 > columns_) {
      Blank(cursorRow_, cursorColumn_);
      At(cursorRow_, cursorColumn_).wrapGap = true;
      Wrap(/*moreFollows=*/true);
    }
    PutGlyph(glyph.shown, glyph.cells);
    ++glyphCount;
    cursorColumn_ += glyph.cells;
    if (cursorColumn_ > columns_) {
      Wrap(/*moreFollows=*/!text.empty());
    }
  }
  return glyphCount;
}

void TextScreen::LineEnd() {
  // After a full bottom row this scroll opens a fresh row, and the line end then leaves that row
  // blank.
  if (scrollPending_) {
    scrollPending_ = false;
    Scroll();
  }
  sink_.RowLeft(*this, cursorRow_);
  cursorColumn_ = 1;
  if (cursorRow_ < rows_) {
    ++cursorRow_;
  } else {
    Scroll();
  }
}

bool TextScreen::EraseGlyphBeforeCursor() {
  // On a one-row screen a held scroll also has the cursor at row 1, column 1, yet there are glyphs
  // to erase.
  if (!scrollPending_ && cursorRow_ == 1 && cursorColumn_ == 1) {
    return false;
  }
  StepBack();
  if (At(cursorRow_, cursorColumn_).content == CellContent::WIDE_RIGHT && cursorColumn_ > 1) {
    --cursorColumn_;
  }
  const bool wide = cursorColumn_ < columns_ &&
                    At(cursorRow_, cursorColumn_ + 1).content == CellContent::WIDE_RIGHT;
  Blank(cursorRow_, cursorColumn_);
  if (wide) {
    Blank(cursorRow_, cursorColumn_ + 1);
  }
  // The erased glyph had wrapped here past a gap, so the cursor returns to the gap, where it stood
  // before that glyph was written.
  if (cursorColumn_ == 1 && cursorRow_ > 1 && At(cursorRow_ - 1, columns_).wrapGap) {
    At(cursorRow_ - 1, columns_).wrapGap = false;
    --cursorRow_;
    cursorColumn_ = columns_;
  }
  return true;
}

void TextScreen::SetCell(int row, int column, ScreenCell cell) {
  At(row, column) = std::move(cell);
  sink_.CellChanged(*this, row, column);
}

void TextScreen::Blank(int row, int column) { SetCell(row, column, BLANK_CELL); }

void TextScreen::PutGlyph(const std::string& shown, int cells) {
  SetCell(cursorRow_, cursorColumn_, {shown, CellContent::GLYPH, false, TEXT_ATTRIBUTE});
  if (cells == 2) {
    SetCell(cursorRow_, cursorColumn_ + 1, {"", CellContent::WIDE_RIGHT, false, TEXT_ATTRIBUTE});
  }
}

void TextScreen::Wrap(bool moreFollows) {
  sink_.RowLeft(*this, cursorRow_);
  cursorColumn_ = 1;
  if (cursorRow_ < rows_) {
    ++cursorRow_;
  } else if (moreFollows) {
    Scroll();
  } else {
    scrollPending_ = true;
  }
}

void TextScreen::Scroll() {
  // The row count stays the same and the cursor's row number is untouched, so on the bottom row it
  // now stands in the blank row.
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_, BLANK_CELL);
  sink_.Scrolled(*this);
}

void TextScreen::StepBack() {
  // While a scroll is held, the last glyph is on the cursor's own row, so only the column changes.
  if (scrollPending_) {
    scrollPending_ = false;
    cursorColumn_ = columns_;
  } else if (cursorColumn_ == 1) {
    --cursorRow_;
    cursorColumn_ = columns_;
  } else {
    --cursorColumn_;
  }
}

}  // namespace wavfeed::runtime
