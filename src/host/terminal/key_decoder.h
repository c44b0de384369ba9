#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavfeed::host::terminal {

// One key stroke as the console's line input takes it: the character code it gives, as bytes
// (one byte, or the bytes of one UTF-8 character typed as one), and whether it is the Left
// arrow, the one key without a character that the line input knows by its key code. A key
// storedAsIs is a byte of a stream that is to be stored whatever its code (an ESC from a pipe
// is not the Esc key).
struct Key {
  std::string character;
  bool leftArrow = false;
  bool storedAsIs = false;
  bool operator==(const Key&) const = default;
};

inline constexpr char NO_CHARACTER = 0;  // cursor, function, editing and Alt keys
inline constexpr char BACKSPACE_CODE = 8;
inline constexpr char ENTER_CODE = 13;
inline constexpr char ESC_CODE = 27;

// The key at the start of pending and how many bytes it took; byteCount 0 when pending is the
// beginning of a key whose further bytes may still come (moreMayFollow). With moreMayFollow
// false every byte gives a key: that is how a lone Esc is told from an escape sequence.
struct DecodedKey {
  std::size_t byteCount = 0;
  Key key;
  // The bytes were the terminal's answer to the cursor position query, come too late for the
  // start: they are no key at all.
  bool cursorReport = false;
};

// Keys from a terminal in raw mode: CR or LF is Enter, DEL or BS is Backspace, ESC alone is
// Esc; ESC [ D, ESC O D and ESC [ 1 D are the Left arrow; every other escape sequence (other
// arrows, Home, End, Insert, Delete, Page keys, function keys, modified keys) and ESC before
// a character (an Alt combination) is a key without a character; a well-formed UTF-8 sequence
// is one key; any other byte is a key of its own. ESC [ row ; column R is a cursorReport.
DecodedKey DecodeTerminalKey(std::string_view pending, bool moreMayFollow);

// Keys from a byte stream that is not a terminal: CR or LF is Enter, BS or DEL is Backspace,
// a well-formed UTF-8 sequence is one key, and any other byte (ESC included) is stored as it is.
DecodedKey DecodeStreamKey(std::string_view pending, bool moreMayFollow);

}  // namespace wavfeed::host::terminal
