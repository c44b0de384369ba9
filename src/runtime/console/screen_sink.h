#pragma once

#include "host/terminal/terminal_size.h"

namespace wavfeed::runtime {

class TextScreen;

// Where the screen's picture goes: a terminal, or a stream of lines. The screen reports every
// change as it makes it, in order, and calls Present (or PresentAwaitingKey) at the end of each
// console operation; a sink may collect everything up to then and send it as one frame. Every
// call runs on the program's thread.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;

  // The cell at row, column (from 1) holds something new.
  virtual void CellChanged(const TextScreen& screen, int row, int column) = 0;

  // Every row moved up by one: the top row is gone, the bottom row is blank.
  virtual void Scrolled(const TextScreen& screen) = 0;

  // The cursor left row by a wrap or a line end, before any scroll that follows.
  virtual void RowLeft(const TextScreen& screen, int row) = 0;

  // The display may no longer show what the sink put on it: the terminal took a new size, or
  // the program was stopped and others wrote to the terminal meanwhile. display is the
  // terminal's size now; the screen keeps its own size whatever the terminal's. A sink that
  // draws draws the whole screen again, as much of it as the display holds, and from then on
  // draws for a display of that size; a stream of lines has nothing to take back.
  virtual void Redraw(const TextScreen& screen, host::terminal::TerminalSize display) = 0;

  // The end of one console operation: the display's cursor goes where the screen has it.
  virtual void Present(const TextScreen& screen) = 0;

  // As Present, and the program waits for a key next: the row the cursor is on (the prompt,
  // the line typed so far) must be seen before the user types on.
  virtual void PresentAwaitingKey(const TextScreen& screen) = 0;

  // The program's last output: whatever is still held goes out. Nothing is sent after it.
  virtual void Finish(const TextScreen& screen) = 0;

  // The errno of the first write of the picture that failed, 0 while none has; after it the
  // sink writes nothing more.
  virtual int WriteFailure() const = 0;
};

}  // namespace wavfeed::runtime
