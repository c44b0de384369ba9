/*
 * Splits text into glyphs: NextGlyph chooses the form for the leading bytes, and TextCells sums
 * the widths of those same choices, so measuring follows drawing.
 */
#include "runtime/console/glyphs.h"

#include "host/text/character_cells.h"
#include "host/text/utf8.h"
#include "runtime/console/code_page_437.h"

namespace wavfeed::runtime {

Glyph SymbolGlyph(std::string_view text) {
  return {1, std::string(Cp437Symbol(static_cast<std::uint8_t>(text[0]))), 1};
}

Glyph NextGlyph(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first >= 0x20 && first < 0x7F) {
    return {1, std::string(1, text[0]), 1};
  }
  if (const std::size_t length = host::text::Utf8SequenceLength(text)) {
    const std::string_view sequence = text.substr(0, length);
    const int cells = host::text::CharacterCells(host::text::DecodeUtf8(sequence));
    // A character of any other width falls through and gives up its first byte only; the next call
    // then starts inside the sequence.
    if (cells == 1 || cells == 2) {
      return {length, std::string(sequence), cells};
    }
  }
  return SymbolGlyph(text);
}

int TextCells(std::string_view text) {
  int cells = 0;
  while (!text.empty()) {
    const Glyph glyph = NextGlyph(text);
    cells += glyph.cells;
    // byteCount is at least 1, so the loop ends.
    text.remove_prefix(glyph.byteCount);
  }
  return cells;
}

}  // namespace wavfeed::runtime
