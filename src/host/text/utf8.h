#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavfeed::host::text {

// UTF-8 as the terminal speaks it. A sequence is well-formed when it is the shortest form of a
// code point up to U+10FFFF that is not a surrogate; every other byte stands on its own.

// The length (2 to 4) of the well-formed multi-byte sequence at the start of bytes, or 0 when
// bytes does not start with one (an ASCII byte, a stray or invalid byte, a cut sequence).
std::size_t Utf8SequenceLength(std::string_view bytes);

// True when bytes, not empty, is the beginning of a well-formed multi-byte sequence that is
// still missing bytes: more input may complete it.
bool IsUtf8Prefix(std::string_view bytes);

// The code point of a well-formed sequence (as Utf8SequenceLength has measured it).
char32_t DecodeUtf8(std::string_view sequence);

std::string EncodeUtf8(char32_t codePoint);

}  // namespace wavfeed::host::text
