#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/terminal/key_source.h"
#include "runtime/console/console.h"
#include "runtime/console/input_line.h"
#include "runtime/console/screen_sink.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::runtime {

// The console over its screen model: the printing rules, the prompted line input and the
// break request's test points, with the screen drawn through a sink and keys from a key
// source. OpenConsole builds it on the process's terminal or streams; tests build it on
// sinks and keys of their own.
class ScreenConsole final : public Console {
 public:
  struct Parts {
    TerminalSize size;
    CursorPosition start;
    std::unique_ptr<ScreenSink> sink;
    std::unique_ptr<host::terminal::KeySource> keys;
    ByteString commandTail;
    // The terminal that is drawn again whole, at the size it has then, after a resize or a
    // return from a stop; -1 when the screen is a stream.
    int sizeFd = -1;
    // Whether Restore also puts the process's terminal and signal dispositions back
    // (terminal_state.h, terminal_signals.h, fatal_signals.h): true for the console
    // OpenConsole opens.
    bool holdsTerminal = false;
  };

  explicit ScreenConsole(Parts parts);
  ~ScreenConsole() override;
  ScreenConsole(const ScreenConsole&) = delete;
  ScreenConsole& operator=(const ScreenConsole&) = delete;

  ByteString CommandTail() const override { return commandTail_; }
  void PromptedLineInput(const ByteString& prompt) override;
  ByteString TakeTextItem() override;
  void PrintText(const ByteString& text) override;
  void PrintNumber(std::int32_t value) override;
  void LineEnd() override;
  void WriteAtCursor(const ByteString& text) override;
  bool CursorAtRowStart() const override { return screen_.cursorColumn() == 1; }
  std::optional<std::string> ScreenFailure() const override;
  void Restore() override;

 private:
  // The typed line as it was stored, which the program itself reads only item by item; for the
  // tests that hold the line editor to every byte (tests/support/typed_line.h).
  friend const InputLine& TypedLineOf(const ScreenConsole& console);

  void ActOnBreakRequest();
  void FollowTerminal();
  host::terminal::Key WaitForKey();
  void PrintItem(const ByteString& item);

  const std::unique_ptr<ScreenSink> sink_;
  const std::unique_ptr<host::terminal::KeySource> keys_;
  const ByteString commandTail_;
  const int sizeFd_;
  const bool holdsTerminal_;
  TextScreen screen_;
  InputLine inputLine_;
  bool restored_ = false;
};

}  // namespace wavfeed::runtime
