#include "runtime/console/glyphs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/console/code_page_437.h"

namespace wavfeed::runtime {
namespace {

// The glyphs of a whole text, as (shown, cells) pairs.
std::vector<std::pair<std::string, int>> GlyphsOf(std::string_view text) {
  std::vector<std::pair<std::string, int>> glyphs;
  while (!text.empty()) {
    const Glyph glyph = NextGlyph(text);
    glyphs.emplace_back(glyph.shown, glyph.cells);
    text.remove_prefix(glyph.byteCount);
  }
  return glyphs;
}

using Shown = std::vector<std::pair<std::string, int>>;

TEST(GlyphsTest, EachTextShowsAsItsGlyphs) {
  struct GlyphCase {
    std::string text;
    Shown glyphs;
  };
  const GlyphCase cases[] = {
      {"a~", {{"a", 1}, {"~", 1}}},
      {std::string("\0\x01\r\n\t\x1b\x7f", 7),
       {{" ", 1}, {"☺", 1}, {"♪", 1}, {"◙", 1}, {"○", 1}, {"←", 1}, {"⌂", 1}}},
      {"Björk – Jóga",
       {{"B", 1},
        {"j", 1},
        {"ö", 1},
        {"r", 1},
        {"k", 1},
        {" ", 1},
        {"–", 1},
        {" ", 1},
        {"J", 1},
        {"ó", 1},
        {"g", 1},
        {"a", 1}}},
      {"日本", {{"日", 2}, {"本", 2}}},
      // Not well-formed: a stray continuation byte, a lone lead byte, an overlong form, a
      // surrogate, a byte that never occurs in UTF-8. Each byte shows as its own symbol.
      {"\x80", {{"Ç", 1}}},
      {"\xc3(", {{"├", 1}, {"(", 1}}},
      {"\xc0\xaf", {{"└", 1}, {"»", 1}}},
      {"\xed\xa0\x80", {{"φ", 1}, {"á", 1}, {"Ç", 1}}},
      {"\xff", {{"\u00a0", 1}}},
      // Well-formed but nothing a terminal may be given alone: a C1 control, a combining mark,
      // a zero-width space, a right-to-left override.
      {"\xc2\x9b", {{"┬", 1}, {"¢", 1}}},
      {"e\xcc\x81", {{"e", 1}, {"╠", 1}, {"ü", 1}}},
      {"\xe2\x80\x8b", {{"Γ", 1}, {"Ç", 1}, {"ï", 1}}},
      {"\xe2\x80\xae", {{"Γ", 1}, {"Ç", 1}, {"«", 1}}},
  };
  for (const auto& [text, glyphs] : cases) {
    EXPECT_EQ(GlyphsOf(text), glyphs) << testing::PrintToString(text);
  }
}

TEST(GlyphsTest, TextCellsCountsWideGlyphsTwice) {
  EXPECT_EQ(TextCells(""), 0);
  EXPECT_EQ(TextCells("Playing file: "), 14);
  EXPECT_EQ(TextCells("Björk"), 5);
  EXPECT_EQ(TextCells("日本.wav"), 8);
  EXPECT_EQ(TextCells("\xe2\x80\x8b"), 3);
}

TEST(GlyphsTest, CodePage437GivesEveryCodeOnePrintableSymbol) {
  std::set<std::string> symbols;
  for (int code = 0; code < 256; ++code) {
    const std::string symbol(Cp437Symbol(static_cast<std::uint8_t>(code)));
    ASSERT_FALSE(symbol.empty()) << code;
    EXPECT_GE(static_cast<unsigned char>(symbol[0]), 0x20) << code;
    EXPECT_NE(symbol, "\x7f") << code;
    symbols.insert(symbol);
  }
  // Only code 0 and the blank share a symbol.
  EXPECT_EQ(symbols.size(), 255u);
  EXPECT_EQ(Cp437Symbol('A'), "A");
  EXPECT_EQ(Cp437Symbol(0xB0), "░");
  EXPECT_EQ(Cp437Symbol(0xE1), "ß");
  EXPECT_EQ(Cp437Symbol(0xFE), "■");
}

}  // namespace
}  // namespace wavfeed::runtime
