/*
 * Checks the UTF-8 functions on whole, cut and malformed sequences, then sends code points of two
 * to four bytes through encoding and back.
 */
#include "host/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace wavfeed::host::text {
namespace {

TEST(Utf8Test, MeasuresOnlyWellFormedSequences) {
  struct LengthCase {
    std::string bytes;
    std::size_t length;
    bool prefix;
  };
  const LengthCase cases[] = {
      {"a", 0, false},
      {"é", 2, false},
      {"–x", 3, false},
      {"😀", 4, false},
      {"\xc3", 0, true},
      {"\xe2\x80", 0, true},
      {"\xf0\x9f\x98", 0, true},
      {"\xc3(", 0, false},
      {"\x80", 0, false},
      {"\xc0\xaf", 0, false},          // overlong
      {"\xe0\x80\xaf", 0, false},      // overlong
      {"\xed\xa0\x80", 0, false},      // surrogate
      {"\xf4\x90\x80\x80", 0, false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, false},
      {"\xff", 0, false},
      {"", 0, false},
  };
  // A cut sequence and a malformed one both have length 0; only the cut one, which further bytes
  // could complete, is a prefix.
  for (const auto& [bytes, length, prefix] : cases) {
    EXPECT_EQ(Utf8SequenceLength(bytes), length) << testing::PrintToString(bytes);
    EXPECT_EQ(IsUtf8Prefix(bytes), prefix) << testing::PrintToString(bytes);
  }
}

TEST(Utf8Test, EncodesAndDecodesEveryLength) {
  for (char32_t codePoint : {U'\u00e9', U'\u2013', U'\u65e5', U'\U0001F600', U'\U0010FFFF'}) {
    const std::string bytes = EncodeUtf8(codePoint);
    ASSERT_EQ(Utf8SequenceLength(bytes), bytes.size());
    EXPECT_EQ(DecodeUtf8(bytes), codePoint);
  }
  // 'A' stays out of the loop because Utf8SequenceLength gives 0 for a one-byte character, as for
  // "a" above, so the length check would fail.
  EXPECT_EQ(EncodeUtf8(U'A'), "A");
}

}  // namespace
}  // namespace wavfeed::host::text
