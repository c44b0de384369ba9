#include "runtime/console/terminal_drawing.h"

#include "host/terminal/escape_sequences.h"
#include "host/terminal/terminal_state.h"
#include "runtime/console/console_screen.h"

namespace wavfeed::runtime {

namespace terminal = host::terminal;

void TerminalDrawing::CellChanged(const ConsoleScreen& screen, int row, int column) {
  const ScreenCell& cell = screen.Cell(row, column);
  if (cell.content == CellContent::WIDE_RIGHT) {
    return;  // drawn with its left cell
  }
  if (!attributesSet_) {
    frame_ += terminal::DEFAULT_ATTRIBUTES;
    attributesSet_ = true;
  }
  MoveTo(row, column);
  frame_ += cell.shown;
  // After one ASCII cell short of the last column the terminal's cursor is known to stand in the
  // next cell; after anything else it is not trusted.
  if (cell.shown.size() == 1 && column < screen.columns()) {
    terminalCursor_ = terminal::CursorPosition{row, column + 1};
  } else {
    terminalCursor_.reset();
  }
}

void TerminalDrawing::Scrolled(const ConsoleScreen& screen) {
  MoveTo(screen.rows(), 1);
  frame_ += terminal::LINE_FEED;
  terminalCursor_ = terminal::CursorPosition{screen.rows(), 1};
}

void TerminalDrawing::Redraw(const ConsoleScreen& screen) {
  frame_ += terminal::DEFAULT_ATTRIBUTES;
  attributesSet_ = true;
  frame_ += terminal::ERASE_DISPLAY;
  terminalCursor_.reset();
  cursorShown_.reset();
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      if (screen.Cell(row, column).content == CellContent::GLYPH) {
        CellChanged(screen, row, column);
      }
    }
  }
}

void TerminalDrawing::Present(const ConsoleScreen& screen) {
  if (finished_) {
    return;
  }
  MoveTo(screen.cursorRow(), screen.cursorColumn());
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

void TerminalDrawing::Finish(const ConsoleScreen& screen) {
  if (finished_) {
    return;
  }
  if (screen.scrollPending()) {
    Scrolled(screen);
  }
  Present(screen);
  finished_ = true;
}

void TerminalDrawing::MoveTo(int row, int column) {
  const terminal::CursorPosition target{row, column};
  if (terminalCursor_ != target) {
    terminal::AppendCursorTo(frame_, row, column);
    terminalCursor_ = target;
  }
}

}  // namespace wavfeed::runtime
