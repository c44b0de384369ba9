#pragma once

#include <cstdint>

#include "runtime/byte_string.h"

namespace wavfeed::runtime {

// Bytes start .. start+length-1 (1-based), cut at the end of the text. Error 5 for a start
// below 1 or a negative length; a start beyond the end gives the empty string.
ByteString Substring(const ByteString& text, std::int16_t start, std::int16_t length);

// The little-endian 16-bit two's-complement value of the bytes at position and position+1
// (1-based). Error 5 for a position below 1 or a text shorter than that.
std::int16_t BytesToInt16(const ByteString& text, std::int16_t position);

}  // namespace wavfeed::runtime
