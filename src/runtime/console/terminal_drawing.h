#pragma once

#include <optional>
#include <string>

#include "host/terminal/cursor_report.h"
#include "host/terminal/frame_output.h"
#include "host/terminal/terminal_size.h"
#include "runtime/console/screen_sink.h"

namespace wavfeed::runtime {

// The screen drawn on a terminal. Every change is made explicitly: each glyph is put at its
// cell by cursor position, each scroll is a line feed on the bottom row (so the rows that leave
// the top go to the terminal's scrollback), and the terminal's own wrap is never relied on,
// so a terminal that counts a glyph's cells differently misdraws that glyph only. Cells are
// drawn in the terminal's default colours. Each console operation goes out as one frame in one
// write; the text cursor is hidden except while the screen shows it.
//
// The screen keeps its size when the terminal is resized. A terminal with fewer columns shows
// the screen's left columns; one with fewer rows shows a window of rows that holds the cursor's
// (the rows up to it after a resize, and moved as little as it takes when the cursor leaves
// it); a larger one shows the screen at its top left. While the terminal's rows are not the
// screen's, a scroll is not the terminal's own line feed, which would scroll the wrong rows:
// the window is drawn again instead, and the row that leaves the screen's top is not added to
// the scrollback.
class TerminalDrawing final : public ScreenSink {
 public:
  // Draws for a terminal of the screen's own size until a Redraw tells another.
  explicit TerminalDrawing(int fd) : output_(fd) {}

  void CellChanged(const TextScreen& screen, int row, int column) override;
  void Scrolled(const TextScreen& screen) override;
  void RowLeft(const TextScreen&, int) override {}
  // At the end of the frame every row of the display is erased and every written glyph that
  // fits it drawn again, as a full-screen program does when it comes back to the foreground; a
  // cell never written shows blank, since what the terminal showed there at the start is not
  // known. The rows are erased one by one, never the display at once, so that nothing goes to
  // the scrollback. It costs one frame of the screen's glyphs, once for each resize or return.
  void Redraw(const TextScreen& screen, host::terminal::TerminalSize display) override;
  void Present(const TextScreen& screen) override;
  void PresentAwaitingKey(const TextScreen& screen) override { Present(screen); }
  // A scroll still held back is made, so that whatever runs next on the terminal starts on a
  // fresh row instead of writing over the bottom row.
  void Finish(const TextScreen& screen) override;
  int WriteFailure() const override { return output_.failure(); }

 private:
  host::terminal::TerminalSize DisplayOf(const TextScreen& screen) const;
  // The part of the screen the display shows: rows windowTop_ on, columns from 1.
  int WindowRows(const TextScreen& screen) const;
  int WindowColumns(const TextScreen& screen) const;
  void KeepCursorInWindow(const TextScreen& screen);
  void DrawWindow(const TextScreen& screen);
  void DrawCell(const TextScreen& screen, int row, int column);
  // To a cell of the display.
  void MoveTo(int displayRow, int column);

  host::terminal::FrameOutput output_;
  std::optional<host::terminal::TerminalSize> display_;  // none: the screen's own size
  int windowTop_ = 1;         // the screen's row on the display's top row
  bool windowStale_ = false;  // the window is drawn again whole at the end of this frame
  std::string frame_;
  bool attributesSet_ = false;  // in this frame
  // Where the terminal's cursor is on the display, when the program knows it (within one frame).
  std::optional<host::terminal::CursorPosition> terminalCursor_;
  std::optional<bool> cursorShown_;
  bool finished_ = false;
};

}  // namespace wavfeed::runtime
