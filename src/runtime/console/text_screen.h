#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/cursor_report.h"
#include "host/terminal/terminal_size.h"
#include "runtime/console/screen_sink.h"

namespace wavfeed::runtime {

using host::terminal::CursorPosition;
using host::terminal::TerminalSize;

// Light grey on black, the attribute of every cell the console writes; drawn in the
// terminal's default colours, which stand for it on this host.
inline constexpr std::uint8_t TEXT_ATTRIBUTE = 7;

enum class CellContent : std::uint8_t {
  AS_FOUND,    // never written: shows whatever the display showed when the program started
  GLYPH,       // a written glyph; for a wide one, its left cell
  WIDE_RIGHT,  // the right cell of the wide glyph to its left
  BLANK,       // erased, scrolled in, or left empty at a row's end by a wide glyph that wrapped
};

struct ScreenCell {
  std::string shown = " ";  // the UTF-8 drawn in the cell; empty for WIDE_RIGHT
  CellContent content = CellContent::AS_FOUND;
  bool wrapGap = false;  // BLANK because the wide glyph after it did not fit the row
  std::uint8_t attribute = TEXT_ATTRIBUTE;
};

// The console's text screen: cells, the cursor the console keeps itself, the held-back scroll
// and the text cursor's visibility. Each operation below is one screen rule; the sink is told
// every change. The cursor is always inside the screen: while scrollPending is set it stands
// at column 1 of the bottom row, which is also where the display shows it. The screen keeps the
// size it was made with for the whole run, as a text display keeps its mode: a terminal that
// is resized later shows what of it fits, and nothing on the screen is lost to a smaller one.
// Nothing written stands at or after the cursor: every cell from it on is blank or as found
// (while scrollPending is set the cursor is past the bottom-right cell), so a glyph is never
// written over part of another.
class TextScreen {
 public:
  // start is kept inside the screen.
  TextScreen(TerminalSize size, CursorPosition start, ScreenSink& sink);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool scrollPending() const { return scrollPending_; }
  bool cursorVisible() const { return cursorVisible_; }
  const ScreenCell& Cell(int row, int column) const { return cells_[row - 1][column - 1]; }

  // What the row shows up to its last written cell (erased and untouched cells as blanks).
  std::string RowText(int row) const;

  // For each glyph of text (glyphs.h), in order: the held-back scroll is made first; a wide
  // glyph that does not fit the rest of the row wraps whole; the glyph goes into the cells at
  // the cursor with TEXT_ATTRIBUTE; the cursor advances and wraps past the last column, going
  // down a row, or on the bottom row scrolling at once when more of the text follows and
  // holding the scroll back (scrollPending) when it was the text's last glyph. An empty text
  // changes nothing. Gives the number of glyphs written.
  std::size_t WriteAtCursor(std::string_view text);

  // Makes a held-back scroll, then goes to column 1 of the next row, scrolling on the bottom row.
  void LineEnd();

  // Erases the glyph before the cursor: the cursor steps back over it (from column 1 to the
  // last column of the row above; while scrollPending is set onto the bottom-right cell, and
  // the held-back scroll is dropped), blanks are written into its cells, and the cursor stands
  // on its first cell, or, when the glyph had wrapped whole, back at the row end it wrapped
  // from. Does nothing and gives false while the cursor stands in the top-left cell.
  bool EraseGlyphBeforeCursor();

  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }

  // Has the display drawn again whole, on a terminal whose size is now display.
  void Redraw(TerminalSize display) { sink_.Redraw(*this, display); }
  void Present() { sink_.Present(*this); }
  void PresentAwaitingKey() { sink_.PresentAwaitingKey(*this); }
  void Finish() { sink_.Finish(*this); }

 private:
  ScreenCell& At(int row, int column) { return cells_[row - 1][column - 1]; }
  void SetCell(int row, int column, ScreenCell cell);
  void Blank(int row, int column);
  void PutGlyph(const std::string& shown, int cells);
  void Wrap(bool moreFollows);
  void Scroll();
  void StepBack();

  ScreenSink& sink_;
  int columns_;
  int rows_;
  int cursorRow_;
  int cursorColumn_;
  bool scrollPending_ = false;
  bool cursorVisible_ = false;
  std::vector<std::vector<ScreenCell>> cells_;
};

}  // namespace wavfeed::runtime
