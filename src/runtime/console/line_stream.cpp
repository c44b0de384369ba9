#include "runtime/console/line_stream.h"

#include "host/terminal/frame_output.h"
#include "runtime/console/console_screen.h"

namespace wavfeed::runtime {

void LineStream::RowLeft(const ConsoleScreen& screen, int row) {
  lines_ += screen.RowText(row);
  lines_ += '\n';
}

void LineStream::Present(const ConsoleScreen&) {
  if (!finished_ && !lines_.empty()) {
    host::terminal::WriteFrame(fd_, lines_);
  }
  lines_.clear();
}

void LineStream::Finish(const ConsoleScreen& screen) {
  if (finished_) {
    return;
  }
  // While a scroll is held back the cursor's row has gone out already, with its wrap.
  if (!screen.scrollPending()) {
    lines_ += screen.RowText(screen.cursorRow());
  }
  Present(screen);
  finished_ = true;
}

}  // namespace wavfeed::runtime
