/*
 * Builds one frame of terminal output per console operation and sends it in Present. While the
 * window is current, cell changes and scrolls are added to the frame as they happen; once
 * windowStale_ is set they add nothing, and Present draws the whole window from the screen model
 * instead. windowTop_ turns screen rows into display rows, and the known cursor position saves
 * needless moves within a frame.
 */
#include "runtime/console/terminal_drawing.h"

#include <algorithm>

#include "host/terminal/escape_sequences.h"
#include "host/terminal/terminal_state.h"
#include "runtime/console/glyphs.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::runtime {

namespace terminal = host::terminal;

void TerminalDrawing::CellChanged(const TextScreen& screen, int row, int column) {
  const bool inWindow =
      row >= windowTop_ && row < windowTop_ + WindowRows(screen) && column <= WindowColumns(screen);
  if (inWindow && !windowStale_) {
    DrawCell(screen, row, column);
  }
}

void TerminalDrawing::Scrolled(const TextScreen& screen) {
  if (windowStale_) {
    return;
  }
  if (DisplayOf(screen).rows != screen.rows()) {
    windowStale_ = true;
    return;
  }
  // A line feed scrolls the terminal only from its bottom row, so the cursor goes there first.
  // Cells drawn earlier in the frame move up with the rest, as they did in the model.
  MoveTo(screen.rows(), 1);
  frame_ += terminal::LINE_FEED;
  terminalCursor_ = terminal::CursorPosition{screen.rows(), 1};
}

void TerminalDrawing::Redraw(const TextScreen&, terminal::TerminalSize display) {
  display_ = display;
  windowTop_ = 1;
  windowStale_ = true;
  // Nothing is known of the terminal's cursor now; with both values empty, the next Present sends
  // its position and its visibility again.
  terminalCursor_.reset();
  cursorShown_.reset();
}

void TerminalDrawing::Present(const TextScreen& screen) {
  if (finished_) {
    return;
  }
  // This comes before the test of windowStale_ because it may set it. The cursor is placed after
  // all drawing, which leaves it elsewhere; a column beyond a narrow display becomes the display's
  // last one.
  KeepCursorInWindow(screen);
  if (windowStale_) {
    DrawWindow(screen);
  }
  MoveTo(screen.cursorRow() - windowTop_ + 1,
         std::min(screen.cursorColumn(), DisplayOf(screen).columns));
  if (cursorShown_ != screen.cursorVisible()) {
    frame_ += screen.cursorVisible() ? terminal::SHOW_CURSOR : terminal::HIDE_CURSOR;
    cursorShown_ = screen.cursorVisible();
    terminal::RememberCursorShown(screen.cursorVisible());
  }
  output_.Send(frame_);
  frame_.clear();
  attributesSet_ = false;
  // Between frames the terminal may have moved its cursor on its own: keys it echoed while
  // the program was stopped, another program's output. Each frame therefore starts with an
  // explicit position.
  terminalCursor_.reset();
}

void TerminalDrawing::Finish(const TextScreen& screen) {
  if (finished_) {
    return;
  }
  if (screen.scrollPending()) {
    Scrolled(screen);
  }
  Present(screen);
  finished_ = true;
}

terminal::TerminalSize TerminalDrawing::DisplayOf(const TextScreen& screen) const {
  return display_.value_or(terminal::TerminalSize{screen.columns(), screen.rows()});
}

int TerminalDrawing::WindowRows(const TextScreen& screen) const {
  return std::min(DisplayOf(screen).rows, screen.rows());
}

int TerminalDrawing::WindowColumns(const TextScreen& screen) const {
  return std::min(DisplayOf(screen).columns, screen.columns());
}

void TerminalDrawing::KeepCursorInWindow(const TextScreen& screen) {
  const int rows = WindowRows(screen);
  // The lowest top puts the cursor's row last in the window; the highest puts it first, without
  // going past the screen's bottom. With 25 screen rows, 10 display rows and a top of 5, cursor
  // row 20 gives top 11 and cursor row 3 gives top 3.
  const int lowest = std::max(1, screen.cursorRow() - rows + 1);
  const int highest = std::min(screen.cursorRow(), screen.rows() - rows + 1);
  const int top = std::clamp(windowTop_, lowest, highest);
  if (top != windowTop_) {
    windowTop_ = top;
    windowStale_ = true;
  }
}

void TerminalDrawing::DrawWindow(const TextScreen& screen) {
  // Attributes are set before the erasing, since a terminal may fill erased cells with the current
  // background colour.
  frame_ += terminal::DEFAULT_ATTRIBUTES;
  attributesSet_ = true;
  const int windowRows = WindowRows(screen);
  const int windowColumns = WindowColumns(screen);
  for (int displayRow = 1; displayRow <= DisplayOf(screen).rows; ++displayRow) {
    MoveTo(displayRow, 1);
    frame_ += terminal::ERASE_ROW;
    // Display rows below the screen are erased too, but have no cells to draw.
    if (displayRow > windowRows) {
      continue;
    }
    const int row = windowTop_ + displayRow - 1;
    for (int column = 1; column <= windowColumns; ++column) {
      if (screen.Cell(row, column).content == CellContent::GLYPH) {
        DrawCell(screen, row, column);
      }
    }
  }
  windowStale_ = false;
}

void TerminalDrawing::DrawCell(const TextScreen& screen, int row, int column) {
  const ScreenCell& cell = screen.Cell(row, column);
  if (cell.content == CellContent::WIDE_RIGHT) {
    return;  // drawn with its left cell
  }
  if (!attributesSet_) {
    frame_ += terminal::DEFAULT_ATTRIBUTES;
    attributesSet_ = true;
  }
  const int displayRow = row - windowTop_ + 1;
  const int displayColumns = DisplayOf(screen).columns;
  MoveTo(displayRow, column);
  // Half a wide glyph does not fit the display's last column: the terminal would wrap it.
  const bool cutOff =
      column == displayColumns && column < screen.columns() && TextCells(cell.shown) == 2;
  frame_ += cutOff ? std::string(" ") : cell.shown;
  // After one ASCII cell short of the last column the terminal's cursor is known to stand in the
  // next cell; after anything else it is not trusted.
  if (cell.shown.size() == 1 && column < displayColumns) {
    terminalCursor_ = terminal::CursorPosition{displayRow, column + 1};
  } else {
    terminalCursor_.reset();
  }
}

void TerminalDrawing::MoveTo(int displayRow, int column) {
  const terminal::CursorPosition target{displayRow, column};
  // An unknown position equals no target, so the move is then written out.
  if (terminalCursor_ != target) {
    terminal::AppendCursorTo(frame_, displayRow, column);
    terminalCursor_ = target;
  }
}

}  // namespace wavfeed::runtime
