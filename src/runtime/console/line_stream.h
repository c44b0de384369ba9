#pragma once

#include <string>

#include "host/terminal/frame_output.h"
#include "runtime/console/screen_sink.h"

namespace wavfeed::runtime {

// The screen as a stream of lines, for standard output that is not a terminal or is one that
// takes no escape sequences: each row goes out when the cursor leaves it, by a line end or a
// wrap, as the text it shows followed by "\n"; the row the cursor is on at the end goes out
// without one. No escape sequence is ever written, and the glyphs are those of the terminal.
//
// Whenever the program waits for a key, the row the cursor is on goes out as far as it shows
// (without its "\n"), so that the prompt and the typed text are seen before the next key; when
// the row is left, only the rest of it follows. A stream cannot take back what it sent: when
// the row was erased into what went out already, the row goes out again on a line of its own
// once it shows something new (or when it is left). A row the cursor comes back to (Backspace
// across a row start) goes out again too.
class LineStream final : public ScreenSink {
 public:
  explicit LineStream(int fd) : output_(fd) {}

  void CellChanged(const TextScreen&, int, int) override {}
  void Scrolled(const TextScreen&) override {}
  void RowLeft(const TextScreen& screen, int row) override;
  void Redraw(const TextScreen&, host::terminal::TerminalSize) override {}
  void Present(const TextScreen& screen) override;
  void PresentAwaitingKey(const TextScreen& screen) override;
  void Finish(const TextScreen& screen) override;
  int WriteFailure() const override { return output_.failure(); }

 private:
  // Adds to the lines what row shows beyond what went out of it already. holdErasures: a row
  // that only lost text at its end waits for what comes next instead of going out again.
  void CatchUpWithRow(const TextScreen& screen, int row, bool holdErasures);

  host::terminal::FrameOutput output_;
  std::string lines_;
  // The row that went out in part, without its line end, and the text that went out of it.
  int openRow_ = 0;
  std::string openRowSent_;
  bool finished_ = false;
};

}  // namespace wavfeed::runtime
