/*
 * Measures, decodes and encodes UTF-8 sequences. Measuring goes in two steps: the lead byte
 * announces a length, then the bytes behind it are matched against that length. A full match makes
 * a complete sequence, while a match that stops only because the input ends makes a prefix.
 * Decoding checks nothing itself and relies on a sequence measured before.
 */
#include "host/text/utf8.h"

#include <cstdint>

namespace wavfeed::host::text {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length a lead byte announces, 0 for a byte that cannot lead a multi-byte sequence.
std::size_t AnnouncedLength(unsigned char lead) {
  // C0 and C1 are left out because they could only lead overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// The second byte carries the limits that rule out overlong forms, surrogates and code points
// above U+10FFFF; every later byte is a plain continuation byte.
bool SecondByteFits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      // A smaller second byte would give a code point below U+0800, which fits in two bytes.
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      // ED A0 would begin the surrogates at U+D800.
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      // F4 90 would begin at U+110000, past the last code point.
      return second >= 0x80 && second <= 0x8F;
    default:
      return IsContinuation(second);
  }
}

// How many bytes at the start of bytes agree with a well-formed sequence, up to its length.
std::size_t MatchingBytes(std::string_view bytes, std::size_t length) {
  // Needs at least one byte, and a lead byte that AnnouncedLength has accepted.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t matching = 1;
  while (matching < length && matching < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[matching]);
    const bool fits = matching == 1 ? SecondByteFits(lead, byte) : IsContinuation(byte);
    if (!fits) {
      break;
    }
    ++matching;
  }
  return matching;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes) {
  if (bytes.empty()) {
    return 0;
  }
  const std::size_t length = AnnouncedLength(static_cast<unsigned char>(bytes[0]));
  if (length == 0 || bytes.size() < length) {
    return 0;
  }
  return MatchingBytes(bytes, length) == length ? length : 0;
}

bool IsUtf8Prefix(std::string_view bytes) {
  if (bytes.empty()) {
    return false;
  }
  const std::size_t length = AnnouncedLength(static_cast<unsigned char>(bytes[0]));
  // E2 82 is a prefix: three bytes are announced and both present ones match. E0 80 is not,
  // because no further byte could make it well-formed.
  return length != 0 && bytes.size() < length && MatchingBytes(bytes, length) == bytes.size();
}

char32_t DecodeUtf8(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  // Indexed by the sequence's length, which must therefore be 2 to 4; each mask keeps the lead
  // byte's payload bits.
  const std::uint32_t leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t codePoint = lead & leadBits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    // C3 A9 gives 3 from the lead, then 3 * 64 + 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return static_cast<char32_t>(codePoint);
}

// Picks the shortest form by value, so U+20AC becomes E2 82 AC. The value is not checked: a
// surrogate would be written as three bytes.
std::string EncodeUtf8(char32_t codePoint) {
  const auto value = static_cast<std::uint32_t>(codePoint);
  std::string bytes;
  if (value < 0x80) {
    bytes += static_cast<char>(value);
  } else if (value < 0x800) {
    bytes += static_cast<char>(0xC0 | (value >> 6));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    bytes += static_cast<char>(0xE0 | (value >> 12));
    bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (value >> 18));
    bytes += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (value & 0x3F));
  }
  return bytes;
}

}  // namespace wavfeed::host::text
