// The prompted line input fed an arbitrary key stream through the terminal's key decoder, on a
// screen of arbitrary size drawn on a terminal or as lines, and the typed line then taken apart
// by TakeTextItem: the screen keeps its promises, nothing typed reaches the terminal raw, the
// line never holds more than 255 bytes, and on a screen roomy enough that no erasure meets the
// top-left cell the line is exactly what the key table makes of the keys.

#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/screen_checks.h"
#include "fuzz/terminal_output_check.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/key_source.h"
#include "runtime/console/input_line.h"
#include "runtime/console/screen_console.h"
#include "support/typed_line.h"

namespace wavfeed::fuzz {
namespace {

using host::terminal::Key;

const Key ENTER{std::string(1, host::terminal::ENTER_CODE), false, false};

// The keys of the stream, then Enter for every further wait, as at the end of a stream.
class ScriptedKeys final : public host::terminal::KeySource {
 public:
  explicit ScriptedKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  std::optional<Key> NextKey() override { return next_ < keys_.size() ? keys_[next_++] : ENTER; }
  void DiscardTypedKeys() override {}

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
};

std::vector<Key> DecodeAll(std::string_view stream) {
  std::vector<Key> keys;
  while (!stream.empty()) {
    const host::terminal::DecodedKey decoded = host::terminal::DecodeTerminalKey(stream, false);
    keys.push_back(decoded.key);
    stream.remove_prefix(decoded.byteCount);
  }
  return keys;
}

bool IsCode(const Key& key, char code) {
  return key.character.size() == 1 && key.character[0] == code;
}

// The key table on the line alone: Enter ends it, Backspace and the Left arrow remove the last
// key, Esc every key, any other key (and any key to be stored as it is) is stored whole when it
// fits in 255 bytes.
std::string ExpectedLine(const std::vector<Key>& keys) {
  std::vector<std::string> stored;
  std::size_t storedBytes = 0;
  for (const Key& key : keys) {
    if (key.storedAsIs) {
      if (storedBytes + key.character.size() <= runtime::INPUT_LINE_MAX) {
        stored.push_back(key.character);
        storedBytes += key.character.size();
      }
      continue;
    }
    if (IsCode(key, host::terminal::ENTER_CODE)) {
      break;
    }
    if (key.leftArrow || IsCode(key, host::terminal::BACKSPACE_CODE)) {
      if (!stored.empty()) {
        storedBytes -= stored.back().size();
        stored.pop_back();
      }
    } else if (IsCode(key, host::terminal::ESC_CODE)) {
      stored.clear();
      storedBytes = 0;
    } else if (storedBytes + key.character.size() <= runtime::INPUT_LINE_MAX) {
      stored.push_back(key.character);
      storedBytes += key.character.size();
    }
  }
  std::string line;
  for (const std::string& character : stored) {
    line += character;
  }
  return line;
}

}  // namespace

void CheckLineInput(std::string_view bytes) {
  static OutputCapture output;
  output.Reset();
  FuzzInput input(bytes);
  const std::uint8_t flags = input.TakeByte();
  const bool onTerminal = (flags & 1) == 0;
  // At least 12 rows of 60 columns, starting on the bottom row: the prompt and a whole line
  // with its wrap gaps scroll the line's start up by a few rows only, never to the top.
  const bool roomy = (flags & 2) != 0;

  runtime::ScreenConsole::Parts parts;
  if (roomy) {
    parts.size = {60 + input.TakeByte() % 196, 12 + input.TakeByte() % 244};
    parts.start = {parts.size.rows, 1};
  } else {
    parts.size = {input.TakeScreenSize(), input.TakeScreenSize()};
    parts.start = {input.TakeByte(), input.TakeByte()};
  }
  const std::string prompt = input.TakeBytes(input.TakeByte() % 64);
  const std::vector<Key> keys = DecodeAll(input.Rest());
  auto checking = std::make_unique<CheckingSink>(MakeDrawing(onTerminal, output.fd()));
  const CheckingSink& sink = *checking;
  parts.sink = std::move(checking);
  parts.keys = std::make_unique<ScriptedKeys>(keys);

  runtime::ScreenConsole console(std::move(parts));
  console.PromptedLineInput(prompt);
  RequireCursorOnScreen(sink.Screen());
  Require(!sink.Screen().cursorVisible(), "the text cursor is hidden again after Enter");
  const std::string line = runtime::TypedLineOf(console).bytes;
  Require(line.size() <= runtime::INPUT_LINE_MAX, "the typed line holds at most 255 bytes");
  if (roomy) {
    Require(line == ExpectedLine(keys), "the typed line is what the key table makes of the keys");
  }
  for (std::size_t items = 0; items <= line.size(); ++items) {
    console.TakeTextItem();
  }
  Require(runtime::TypedLineOf(console).position == line.size(),
          "the items take the typed line to its end");

  console.Restore();
  RequireWholeScreen(sink.Screen());
  const std::string sent = output.TakeNewBytes();
  if (onTerminal) {
    RequireSafeTerminalOutput(sent, sink.Screen().rows(), sink.Screen().columns());
  } else {
    RequireSafeLineOutput(sent);
  }
}

}  // namespace wavfeed::fuzz
