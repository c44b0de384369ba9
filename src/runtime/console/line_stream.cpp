/*
 * Turns the screen's rows into plain text by remembering what went out of one open row and adding
 * only the rest. Text gathers in lines_ until Present sends it.
 */
#include "runtime/console/line_stream.h"

#include "runtime/console/text_screen.h"

namespace wavfeed::runtime {

void LineStream::RowLeft(const TextScreen& screen, int row) {
  CatchUpWithRow(screen, row, /*holdErasures=*/false);
  lines_ += '\n';
  // Rows count from 1, so 0 matches none: after a scroll the same row number starts afresh.
  openRow_ = 0;
  openRowSent_.clear();
}

void LineStream::Present(const TextScreen&) {
  if (!finished_) {
    output_.Send(lines_);
  }
  lines_.clear();
}

void LineStream::PresentAwaitingKey(const TextScreen& screen) {
  // While a scroll is held back the cursor's row has gone out already, with its wrap.
  if (!screen.scrollPending()) {
    CatchUpWithRow(screen, screen.cursorRow(), /*holdErasures=*/true);
  }
  Present(screen);
}

void LineStream::Finish(const TextScreen& screen) {
  if (finished_) {
    return;
  }
  if (!screen.scrollPending()) {
    CatchUpWithRow(screen, screen.cursorRow(), /*holdErasures=*/false);
  }
  Present(screen);
  finished_ = true;
}

void LineStream::CatchUpWithRow(const TextScreen& screen, int row, bool holdErasures) {
  if (row != openRow_) {
    if (!openRowSent_.empty()) {
      lines_ += '\n';
    }
    openRow_ = row;
    openRowSent_.clear();
  }
  const std::string shown = screen.RowText(row);
  // With "? AB" sent and "? A" shown, a key wait adds nothing and keeps "? AB" as sent: typing B
  // again sends nothing, typing C sends "? AC" on a new line.
  if (shown.starts_with(openRowSent_)) {
    lines_.append(shown, openRowSent_.size());
  } else if (holdErasures && openRowSent_.starts_with(shown)) {
    return;
  } else {
    lines_ += '\n';
    lines_ += shown;
  }
  openRowSent_ = shown;
}

}  // namespace wavfeed::runtime
