#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/terminal/key_decoder.h"

namespace wavfeed::host::terminal {

// Where the console's line input takes its keys from. Runs on the program's thread.
class KeySource {
 public:
  virtual ~KeySource() = default;

  // Waits for the next key. Gives nothing when a break request (host/process/break_request.h)
  // or a resize or a continue (terminal_signals.h) came first, so that the caller can act on it
  // and then wait again; a key begun but not finished stays pending for that next wait.
  virtual std::optional<Key> NextKey() = 0;

  // Drops every key typed but not yet taken.
  virtual void DiscardTypedKeys() = 0;
};

// How long the rest of an escape sequence may take to follow its ESC before the ESC counts as
// the Esc key on its own. Terminals send a key's sequence in one write; this only has to cover
// a slow link.
inline constexpr std::chrono::milliseconds ESCAPE_WAIT{50};

// Keys from the terminal on fd, which is in key mode. typedAhead: bytes the program already
// read from it (those that came with the cursor report), taken first.
std::unique_ptr<KeySource> OpenTerminalKeys(int fd, std::string typedAhead);

// Keys from fd, a pipe or file: bytes as DecodeStreamKey takes them, read one at a time so that
// no byte behind the typed line is consumed. The end of the input, or a failing read, gives
// Enter, at every later wait too.
std::unique_ptr<KeySource> OpenStreamKeys(int fd);

}  // namespace wavfeed::host::terminal
