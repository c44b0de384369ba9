/*
 * Copies text character by character, escaping a single byte wherever the UTF-8 or cell-width
 * check turns it down.
 */
#include "host/text/printable_text.h"

#include <cstdio>

#include "host/text/character_cells.h"
#include "host/text/utf8.h"

namespace wavfeed::host::text {

std::string PrintableText(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : Utf8SequenceLength(text);
    if (length > 1) {
      const int cells = CharacterCells(DecodeUtf8(text.substr(0, length)));
      // A refused character is escaped whole, since its continuation bytes cannot lead a sequence:
      // U+202E comes out as \xE2\x80\xAE.
      length = cells == 1 || cells == 2 ? length : 0;
    }
    if (length > 0) {
      shown += text.substr(0, length);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
      length = 1;
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace wavfeed::host::text
