#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal/key_source.h"
#include "runtime/console/screen_console.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::host::terminal {

inline void PrintTo(const CursorPosition& position, std::ostream* out) {
  *out << "(" << position.row << "," << position.column << ")";
}

}  // namespace wavfeed::host::terminal

namespace wavfeed::runtime {

// A sink that keeps what the screen told it, for checks on the model alone, and the screen
// itself as the sink is shown it (the console presents it as soon as it is made).
class RecordingSink final : public ScreenSink {
 public:
  void CellChanged(const TextScreen& screen, int, int) override {
    shown = &screen;
    ++cellChanges;
  }
  void Scrolled(const TextScreen& screen) override {
    shown = &screen;
    ++scrolls;
  }
  void RowLeft(const TextScreen& screen, int row) override {
    shown = &screen;
    rowsLeft.push_back(screen.RowText(row));
  }
  void Redraw(const TextScreen& screen, TerminalSize display) override {
    shown = &screen;
    ++redraws;
    lastDisplay = display;
  }
  void Present(const TextScreen& screen) override {
    shown = &screen;
    ++presents;
  }
  void PresentAwaitingKey(const TextScreen& screen) override {
    shown = &screen;
    ++presents;
  }
  void Finish(const TextScreen& screen) override {
    shown = &screen;
    ++finishes;
  }
  int WriteFailure() const override { return 0; }

  // The screen the sink draws, as the terminal's sink is given it.
  const TextScreen& Screen() const { return *shown; }

  const TextScreen* shown = nullptr;
  int cellChanges = 0;
  int scrolls = 0;
  int redraws = 0;
  TerminalSize lastDisplay;
  int presents = 0;
  int finishes = 0;
  std::vector<std::string> rowsLeft;
};

// Keys handed out in order; a step may also run something first (a signal arriving during
// the wait) and give no key, as a real source does when a signal wakes it. Past the script,
// every key is Enter.
class ScriptedKeys final : public host::terminal::KeySource {
 public:
  struct Step {
    std::optional<host::terminal::Key> key;
    std::function<void()> before;
  };

  explicit ScriptedKeys(std::deque<Step> steps) : steps_(std::move(steps)) {}

  std::optional<host::terminal::Key> NextKey() override {
    if (steps_.empty()) {
      return host::terminal::Key{"\r", false};
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.before) {
      step.before();
    }
    return step.key;
  }
  void DiscardTypedKeys() override { ++discards; }

  int discards = 0;

 private:
  std::deque<Step> steps_;
};

inline host::terminal::Key Typed(std::string character) { return {std::move(character), false}; }
inline const host::terminal::Key ENTER{"\r", false};
inline const host::terminal::Key BACKSPACE{"\b", false};
inline const host::terminal::Key ESC{"\x1b", false};
inline const host::terminal::Key LEFT_ARROW{std::string(1, '\0'), true};
inline const host::terminal::Key OTHER_KEY{std::string(1, '\0'), false};

// Every key of text typed one byte at a time.
inline std::deque<ScriptedKeys::Step> TypedText(const std::string& text) {
  std::deque<ScriptedKeys::Step> steps;
  for (char byte : text) {
    steps.push_back({Typed(std::string(1, byte)), {}});
  }
  return steps;
}

inline std::deque<ScriptedKeys::Step> KeysOf(std::vector<host::terminal::Key> keys) {
  std::deque<ScriptedKeys::Step> steps;
  for (auto& key : keys) {
    steps.push_back({std::move(key), {}});
  }
  return steps;
}

// A console on a recording sink and scripted keys; the sink stays reachable through sink.
struct TestConsole {
  explicit TestConsole(TerminalSize size = {80, 25}, CursorPosition start = {1, 1},
                       std::deque<ScriptedKeys::Step> steps = {}, ByteString tail = "") {
    auto recording = std::make_unique<RecordingSink>();
    auto scripted = std::make_unique<ScriptedKeys>(std::move(steps));
    sink = recording.get();
    keys = scripted.get();
    ScreenConsole::Parts parts;
    parts.size = size;
    parts.start = start;
    parts.sink = std::move(recording);
    parts.keys = std::move(scripted);
    parts.commandTail = std::move(tail);
    console = std::make_unique<ScreenConsole>(std::move(parts));
  }

  const TextScreen& screen() const { return sink->Screen(); }

  RecordingSink* sink;
  ScriptedKeys* keys;
  std::unique_ptr<ScreenConsole> console;
};

// The rows of the screen as they show, from the top; rows with nothing written are empty.
inline std::vector<std::string> Rows(const TextScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) {
    rows.push_back(screen.RowText(row));
  }
  return rows;
}

inline CursorPosition CursorOf(const TextScreen& screen) {
  return {screen.cursorRow(), screen.cursorColumn()};
}

}  // namespace wavfeed::runtime
