#pragma once

#include <memory>

#include "runtime/console/screen_sink.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::fuzz {

// The screen model's promises, each throwing BrokenInvariant when broken.

// The cursor is on the screen; while a scroll is held back, at column 1 of the bottom row.
void RequireCursorOnScreen(const runtime::TextScreen& screen);

// A written cell holds one printable glyph with the text attribute; the right cell of a wide
// glyph stands behind its left cell.
void RequireWrittenCell(const runtime::TextScreen& screen, int row, int column);

// Every cell as RequireWrittenCell says, and every wide glyph whole.
void RequireWholeScreen(const runtime::TextScreen& screen);

// The console's own drawing on fd: on a terminal, or as a stream of lines.
std::unique_ptr<runtime::ScreenSink> MakeDrawing(bool onTerminal, int fd);

// A sink that checks every change the screen reports (only cells and rows on the screen, each
// cell as RequireWrittenCell says) before the drawing it holds draws it. The screen it is shown
// is the checks' view of it: the console presents it as soon as it is made.
class CheckingSink final : public runtime::ScreenSink {
 public:
  explicit CheckingSink(std::unique_ptr<runtime::ScreenSink> drawing)
      : drawing_(std::move(drawing)) {}

  void CellChanged(const runtime::TextScreen& screen, int row, int column) override;
  void Scrolled(const runtime::TextScreen& screen) override { drawing_->Scrolled(screen); }
  void RowLeft(const runtime::TextScreen& screen, int row) override;
  void Redraw(const runtime::TextScreen& screen, runtime::TerminalSize display) override {
    drawing_->Redraw(screen, display);
  }
  void Present(const runtime::TextScreen& screen) override {
    shown_ = &screen;
    drawing_->Present(screen);
  }
  void PresentAwaitingKey(const runtime::TextScreen& screen) override {
    drawing_->PresentAwaitingKey(screen);
  }
  void Finish(const runtime::TextScreen& screen) override { drawing_->Finish(screen); }
  int WriteFailure() const override { return drawing_->WriteFailure(); }

  const runtime::TextScreen& Screen() const { return *shown_; }

 private:
  std::unique_ptr<runtime::ScreenSink> drawing_;
  const runtime::TextScreen* shown_ = nullptr;
};

}  // namespace wavfeed::fuzz
