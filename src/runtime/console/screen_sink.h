#pragma once

namespace wavfeed::runtime {

class ConsoleScreen;

// Where the screen's picture goes: a terminal, or a stream of lines. The screen reports every
// change as it makes it, in order, and calls Present at the end of each console operation; a
// sink may collect everything up to then and send it as one frame. Every call runs on the
// program's thread.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;

  // The cell at row, column (from 1) holds something new.
  virtual void CellChanged(const ConsoleScreen& screen, int row, int column) = 0;

  // Every row moved up by one: the top row is gone, the bottom row is blank.
  virtual void Scrolled(const ConsoleScreen& screen) = 0;

  // The cursor left row by a wrap or a line end, before any scroll that follows.
  virtual void RowLeft(const ConsoleScreen& screen, int row) = 0;

  // The screen took a new size (ConsoleScreen::Resize); what the sink knew of the display's
  // cursor no longer holds.
  virtual void Resized(const ConsoleScreen& screen) = 0;

  // The end of one console operation: the display's cursor goes where the screen has it.
  virtual void Present(const ConsoleScreen& screen) = 0;

  // The program's last output: whatever is still held goes out. Nothing is sent after it.
  virtual void Finish(const ConsoleScreen& screen) = 0;
};

}  // namespace wavfeed::runtime
