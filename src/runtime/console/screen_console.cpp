#include "runtime/console/screen_console.h"

#include <system_error>
#include <utility>

#include "host/terminal/fatal_signals.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_state.h"
#include "runtime/console/glyphs.h"
#include "runtime/console/line_editor.h"
#include "runtime/console/text_forms.h"
#include "runtime/ends/program_end.h"

namespace wavfeed::runtime {

namespace terminal = host::terminal;

ScreenConsole::ScreenConsole(Parts parts)
    : sink_(std::move(parts.sink)),
      keys_(std::move(parts.keys)),
      commandTail_(std::move(parts.commandTail)),
      sizeFd_(parts.sizeFd),
      holdsTerminal_(parts.holdsTerminal),
      screen_(parts.size, parts.start, *sink_) {
  screen_.Present();
}

ScreenConsole::~ScreenConsole() { Restore(); }

void ScreenConsole::PromptedLineInput(const ByteString& prompt) {
  FollowTerminal();
  screen_.WriteAtCursor(prompt);
  inputLine_ = InputLine{};
  LineEditor editor(screen_, inputLine_);
  screen_.SetCursorVisible(true);
  // What each key changes goes out at the wait for the next one.
  while (!editor.Apply(WaitForKey())) {
  }
  screen_.SetCursorVisible(false);
  screen_.LineEnd();
  screen_.Present();
}

ByteString ScreenConsole::TakeTextItem() { return runtime::TakeTextItem(inputLine_); }

void ScreenConsole::PrintText(const ByteString& text) {
  ActOnBreakRequest();
  FollowTerminal();
  PrintItem(text);
}

void ScreenConsole::PrintNumber(std::int32_t value) {
  ActOnBreakRequest();
  FollowTerminal();
  PrintItem(NumberText(value) + " ");
}

void ScreenConsole::LineEnd() {
  FollowTerminal();
  screen_.LineEnd();
  screen_.Present();
}

void ScreenConsole::WriteAtCursor(const ByteString& text) {
  FollowTerminal();
  screen_.WriteAtCursor(text);
  screen_.Present();
}

std::optional<std::string> ScreenConsole::ScreenFailure() const {
  const int failure = sink_->WriteFailure();
  if (failure == 0) {
    return std::nullopt;
  }
  return "screen output failed: " + std::generic_category().message(failure);
}

void ScreenConsole::Restore() {
  if (restored_) {
    return;
  }
  restored_ = true;
  // The screen as it stands, also when the program ends right after a return from Ctrl+Z.
  FollowTerminal();
  screen_.Finish();
  if (holdsTerminal_) {
    if (sink_->WriteFailure() != 0) {
      terminal::StopDrawing();
    }
    // The terminal first: a signal that comes in between still finds it put back.
    terminal::PutTerminalBack();
    terminal::UninstallSignalHandlers();
    terminal::UninstallFatalSignalHandlers();
  }
}

// An item moves to a fresh row when it would not fit the rest of the row but fits a whole
// row; a longer one is left to wrap. A held-back scroll counts as column 1 of a fresh row,
// which is where the cursor stands meanwhile.
void ScreenConsole::PrintItem(const ByteString& item) {
  const int cells = TextCells(item);
  if (screen_.cursorColumn() + cells - 1 > screen_.columns() && cells <= screen_.columns()) {
    screen_.LineEnd();
  }
  screen_.WriteAtCursor(item);
  screen_.Present();
}

// A request ends the program with the keys typed ahead thrown away, as the keyboard buffer is.
void ScreenConsole::ActOnBreakRequest() {
  if (!BreakRequestPending()) {
    return;
  }
  keys_->DiscardTypedKeys();
  screen_.Present();
  runtime::ActOnBreakRequest();
}

// After a resize, and after the program continues from a stop (when the shell has written on
// the terminal), the whole screen is drawn again from the model, as full-screen programs do.
// The screen keeps its size: a smaller terminal shows part of it until it grows again.
void ScreenConsole::FollowTerminal() {
  if (sizeFd_ < 0 || !terminal::TakeResizeNotice()) {
    return;
  }
  const TerminalSize display =
      terminal::ReadTerminalSize(sizeFd_).value_or(TerminalSize{screen_.columns(), screen_.rows()});
  screen_.Redraw(display);
  screen_.Present();
}

terminal::Key ScreenConsole::WaitForKey() {
  for (;;) {
    ActOnBreakRequest();
    FollowTerminal();
    screen_.PresentAwaitingKey();
    if (auto key = keys_->NextKey()) {
      return *std::move(key);
    }
  }
}

}  // namespace wavfeed::runtime
