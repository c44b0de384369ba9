#pragma once

#include <string>

#include "runtime/console/screen_sink.h"

namespace wavfeed::runtime {

// The screen as a stream of lines, for standard output that is not a terminal: each row goes
// out when the cursor leaves it, by a line end or a wrap, as the text it shows followed by
// "\n"; the row the cursor is on at the end goes out without one. No escape sequence is ever
// written, and the glyphs are those of the terminal. A row the cursor comes back to (Backspace
// across a row start) goes out again when it is left again.
class LineStream final : public ScreenSink {
 public:
  explicit LineStream(int fd) : fd_(fd) {}

  void CellChanged(const ConsoleScreen&, int, int) override {}
  void Scrolled(const ConsoleScreen&) override {}
  void RowLeft(const ConsoleScreen& screen, int row) override;
  void Resized(const ConsoleScreen&) override {}
  void Present(const ConsoleScreen& screen) override;
  void Finish(const ConsoleScreen& screen) override;

 private:
  const int fd_;
  std::string lines_;
  bool finished_ = false;
};

}  // namespace wavfeed::runtime
