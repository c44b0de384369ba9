#pragma once

#include <optional>
#include <string>

#include "host/terminal/cursor_report.h"
#include "host/terminal/frame_output.h"
#include "runtime/console/screen_sink.h"

namespace wavfeed::runtime {

// The screen drawn on a terminal. Every change is made explicitly: each glyph is put at its
// cell by cursor position, each scroll is a line feed on the bottom row (so the rows that leave
// the top go to the terminal's scrollback), and the terminal's own wrap is never relied on,
// so a terminal that counts a glyph's cells differently misdraws that glyph only. Cells are
// drawn in the terminal's default colours. Each console operation goes out as one frame in one
// write; the text cursor is hidden except while the screen shows it.
class TerminalDrawing final : public ScreenSink {
 public:
  explicit TerminalDrawing(int fd) : output_(fd) {}

  void CellChanged(const ConsoleScreen& screen, int row, int column) override;
  void Scrolled(const ConsoleScreen& screen) override;
  void RowLeft(const ConsoleScreen&, int) override {}
  // The display is cleared and every written glyph drawn again, as a full-screen program does
  // when it comes back to the foreground; a cell never written shows blank, since what the
  // terminal showed there at the start is not known. It costs one frame of the screen's glyphs,
  // once for each resize or return.
  void Redraw(const ConsoleScreen& screen) override;
  void Present(const ConsoleScreen& screen) override;
  void PresentAwaitingKey(const ConsoleScreen& screen) override { Present(screen); }
  // A scroll still held back is made, so that whatever runs next on the terminal starts on a
  // fresh row instead of writing over the bottom row.
  void Finish(const ConsoleScreen& screen) override;
  int WriteFailure() const override { return output_.failure(); }

 private:
  void MoveTo(int row, int column);

  host::terminal::FrameOutput output_;
  std::string frame_;
  bool attributesSet_ = false;  // in this frame
  // Where the terminal's cursor is, when the program knows it (within one frame).
  std::optional<host::terminal::CursorPosition> terminalCursor_;
  std::optional<bool> cursorShown_;
  bool finished_ = false;
};

}  // namespace wavfeed::runtime
