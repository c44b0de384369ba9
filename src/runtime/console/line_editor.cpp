/*
 * Keeps the typed line and the screen in step: each stored key leaves an entry with its byte and
 * glyph counts, and erasing works back through those entries, last first.
 */
#include "runtime/console/line_editor.h"

namespace wavfeed::runtime {

namespace terminal = host::terminal;

bool LineEditor::Apply(const terminal::Key& key) {
  const ByteString& character = key.character;
  if (key.storedAsIs) {
    Store(character);
    return false;
  }
  if (character.size() == 1 && character[0] == terminal::ENTER_CODE) {
    return true;
  }
  if (key.leftArrow || (character.size() == 1 && character[0] == terminal::BACKSPACE_CODE)) {
    EraseLastKey();
  } else if (character.size() == 1 && character[0] == terminal::ESC_CODE) {
    while (EraseLastKey()) {
    }
  } else {
    Store(character);
  }
  return false;
}

void LineEditor::Store(const ByteString& character) {
  if (line_.bytes.size() + character.size() > INPUT_LINE_MAX) {
    return;
  }
  line_.bytes += character;
  typed_.push_back({character.size(), screen_.WriteAtCursor(character)});
}

bool LineEditor::EraseLastKey() {
  if (typed_.empty()) {
    return false;
  }
  const TypedKey last = typed_.back();
  // The screen may refuse partway, at its top-left cell. If at least one glyph went, the key goes
  // with all its bytes; if none did, false also ends the Esc loop.
  std::size_t erased = 0;
  while (erased < last.glyphCount && screen_.EraseGlyphBeforeCursor()) {
    ++erased;
  }
  if (erased == 0) {
    return false;
  }
  line_.bytes.resize(line_.bytes.size() - last.byteCount);
  typed_.pop_back();
  return true;
}

}  // namespace wavfeed::runtime
