#pragma once

#include <cstdint>

#include "runtime/byte_string.h"

namespace wavfeed::runtime {

// The sign position (a blank, or "-") and the decimal digits: 1 gives " 1", -5 gives "-5".
ByteString NumberText(std::int32_t value);

// Remove every byte 0x20 (and only 0x20) at the start, or at the end, of the text.
ByteString TrimLeadingBlanks(const ByteString& text);
ByteString TrimTrailingBlanks(const ByteString& text);

// Upper-case hexadecimal without leading zeros; values -32768..-1 give their 16-bit pattern.
ByteString HexText(std::int32_t value);

// Same length and the same bytes at every position; case matters, nothing is trimmed.
bool StringsEqual(const ByteString& left, const ByteString& right);

}  // namespace wavfeed::runtime
