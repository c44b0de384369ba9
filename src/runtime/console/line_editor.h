#pragma once

#include <cstddef>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "runtime/console/input_line.h"
#include "runtime/console/text_screen.h"

namespace wavfeed::runtime {

// The key table of the prompted line input, applied to the typed line and the screen:
// - Enter ends the line (it is not stored);
// - Backspace and the Left arrow remove the last key typed and erase its glyphs;
// - Esc removes every key, erasing each the same way;
// - any other key, and every key storedAsIs, is stored and written at the cursor, unless its
//   bytes would take the line beyond INPUT_LINE_MAX; then it is neither stored nor shown.
// A key is removed whole: all bytes of a UTF-8 character, all glyphs it was shown as. While the
// cursor stands in the top-left cell nothing is erased and the key stays in the line; what
// stood before it has scrolled off the screen.
class LineEditor {
 public:
  LineEditor(TextScreen& screen, InputLine& line) : screen_(screen), line_(line) {}

  // Acts on one key; true when it was Enter.
  bool Apply(const host::terminal::Key& key);

 private:
  struct TypedKey {
    std::size_t byteCount;
    std::size_t glyphCount;
  };

  void Store(const ByteString& character);
  bool EraseLastKey();

  TextScreen& screen_;
  InputLine& line_;
  std::vector<TypedKey> typed_;
};

}  // namespace wavfeed::runtime
