/*
 * Stateless helpers that turn 32-bit numbers into text and trim or compare byte strings.
 */
#include "runtime/console/text_forms.h"

#include <cstdint>

namespace wavfeed::runtime {

ByteString NumberText(std::int32_t value) {
  // Widened first, so that the most negative value has a magnitude too.
  const std::int64_t wide = value;
  ByteString text(1, wide < 0 ? '-' : ' ');
  text += std::to_string(wide < 0 ? -wide : wide);
  return text;
}

ByteString TrimLeadingBlanks(const ByteString& text) {
  // Text that is empty or all blanks has no other byte to find and gives an empty result.
  const std::size_t first = text.find_first_not_of(' ');
  return first == ByteString::npos ? ByteString() : text.substr(first);
}

ByteString TrimTrailingBlanks(const ByteString& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == ByteString::npos ? ByteString() : text.substr(0, last + 1);
}

ByteString HexText(std::int32_t value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  // So -1 gives "FFFF", while -32769 keeps all 32 bits and gives "FFFF7FFF".
  if (value >= -32768 && value <= -1) {
    bits &= 0xFFFF;
  }
  ByteString text;
  // Digits come lowest first and go in at the front: 26 gives "A", then "1A". The body runs once
  // even for 0, which gives "0".
  do {
    text.insert(text.begin(), DIGITS[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  return text;
}

bool StringsEqual(const ByteString& left, const ByteString& right) { return left == right; }

}  // namespace wavfeed::runtime
