#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavfeed::runtime {

// How the bytes of a text appear in the screen's cells. The bytes themselves are never
// changed; only what is drawn for them is chosen here, so that no text can put a control code
// or an escape sequence on the terminal:
// - printable ASCII shows as itself;
// - a well-formed UTF-8 sequence of a printable character shows as that character, in the one
//   or two cells the terminal gives it (file names on this host are UTF-8);
// - every other byte shows as its code page 437 symbol in one cell: the codes 0..31 and 127,
//   bytes outside a well-formed sequence, and each byte of a sequence whose character is not
//   printable or takes no cell of its own (controls, combining marks, zero-width and direction
//   characters), so that every byte of such a text stays visible and nothing hides or reorders
//   the text around it.
struct Glyph {
  std::size_t byteCount = 1;  // bytes of the text the glyph stands for
  std::string shown;          // the UTF-8 drawn for them
  int cells = 1;              // 1 or 2
};

// The glyph for the bytes at the start of text, which is not empty.
Glyph NextGlyph(std::string_view text);

// The glyph of text's first byte alone, as its code page 437 symbol.
Glyph SymbolGlyph(std::string_view text);

// The cells the text takes when written in one piece.
int TextCells(std::string_view text);

}  // namespace wavfeed::runtime
