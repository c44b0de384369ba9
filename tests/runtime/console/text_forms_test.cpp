/*
 * Checks the conversions between numbers and text, the trimming of blanks and the comparison of
 * byte strings. Each test runs a small table or a few direct calls on pure functions, so the order
 * of the tests does not matter. The cases sit at the edges: the limits of 32-bit integers, the
 * sixteen-bit border in hexadecimal, and strings with embedded zero bytes.
 */
#include "runtime/console/text_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace wavfeed::runtime {
namespace {

struct NumberCase {
  std::int32_t value;
  ByteString text;
};

TEST(TextFormsTest, NumberTextIsTheSignPositionAndTheDigits) {
  const NumberCase cases[] = {
      {0, " 0"},
      {1, " 1"},
      {2, " 2"},
      {255, " 255"},
      {-5, "-5"},
      {1234567, " 1234567"},
      {std::numeric_limits<std::int32_t>::max(), " 2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(NumberText(value), text) << value;
  }
}

TEST(TextFormsTest, TrimmedNumberTextGivesTheBareDigits) {
  for (const auto& [value, digits] : {NumberCase{0, "0"}, {1, "1"}, {2, "2"}, {255, "255"}}) {
    EXPECT_EQ(TrimTrailingBlanks(TrimLeadingBlanks(NumberText(value))), digits) << value;
  }
}

// Only the space counts as a blank; tabs and zero bytes stay and stop the trimming.
TEST(TextFormsTest, TrimmingRemovesOnlyBlanks) {
  struct TrimCase {
    ByteString text;
    ByteString leadingTrimmed;
    ByteString trailingTrimmed;
  };
  const TrimCase cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\ta\t", "\ta\t", "\ta\t"},
      {" \t ", "\t ", " \t"},
      {ByteString("\0 ", 2), ByteString("\0 ", 2), ByteString(1, '\0')},
  };
  for (const auto& [text, leading, trailing] : cases) {
    EXPECT_EQ(TrimLeadingBlanks(text), leading) << '"' << text << '"';
    EXPECT_EQ(TrimTrailingBlanks(text), trailing) << '"' << text << '"';
  }
}

// The cast makes 0x8000 the value -32768, which widens to FFFF8000, yet the text is "8000". So -1
// and 65535 both give "FFFF". Leading zeros are dropped.
TEST(TextFormsTest, HexTextOfA16BitValueWidenedWithItsSignIsItsPattern) {
  const NumberCase cases[] = {
      {0x0000, "0"},
      {0x0A00, "A00"},
      {0x4000, "4000"},
      {static_cast<std::int16_t>(0x8000), "8000"},
      {static_cast<std::int16_t>(0x9000), "9000"},
      {static_cast<std::int16_t>(0xFFFF), "FFFF"},
      {0x00FF, "FF"},
      {0xFFFF, "FFFF"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(HexText(value), text) << value;
  }
}

// -32769 and 65536 are the first values beyond the short form on either side.
TEST(TextFormsTest, HexTextOutsideTheSixteenBitRangeShowsAllThirtyTwoBits) {
  const NumberCase cases[] = {
      {-32769, "FFFF7FFF"},
      {0x10000, "10000"},
      {std::numeric_limits<std::int32_t>::min(), "80000000"},
      {0x7FFFFFFF, "7FFFFFFF"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(HexText(value), text) << value;
  }
}

TEST(TextFormsTest, StringsEqualComparesEveryByteAndTheLength) {
  EXPECT_TRUE(StringsEqual("", ""));
  EXPECT_TRUE(StringsEqual("song.wav", "song.wav"));
  EXPECT_FALSE(StringsEqual("a", "a "));
  EXPECT_FALSE(StringsEqual("A", "a"));
  // These differ only after the zero byte, so a comparison that stopped there would call them
  // equal.
  EXPECT_FALSE(StringsEqual(ByteString("a\0b", 3), ByteString("a\0c", 3)));
  EXPECT_TRUE(StringsEqual(ByteString("a\0b", 3), ByteString("a\0b", 3)));
}

}  // namespace
}  // namespace wavfeed::runtime
