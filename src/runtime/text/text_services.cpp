/*
 * Cuts and decodes byte strings by 1-based positions, which become 0-based indexes once the
 * arguments are checked.
 */
#include "runtime/text/text_services.h"

#include <new>

#include "runtime/ends/run_time_error.h"

namespace wavfeed::runtime {
namespace {

ByteString Part(const ByteString& text, std::size_t first, std::size_t length) {
  // substr throws std::out_of_range for a start past the size, so this must come first.
  if (first >= text.size()) {
    return {};
  }
  try {
    return text.substr(first, length);
  } catch (const std::bad_alloc&) {
    throw RunTimeError(ERROR_OUT_OF_MEMORY);
  }
}

}  // namespace

ByteString Substring(const ByteString& text, std::int16_t start, std::int16_t length) {
  if (start < 1 || length < 0) {
    throw RunTimeError(ERROR_ILLEGAL_ARGUMENT);
  }
  return Part(text, static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
}

std::int16_t BytesToInt16(const ByteString& text, std::int16_t position) {
  // A position below 1 names no byte of the text.
  if (position < 1 || text.size() < static_cast<std::size_t>(position) + 1) {
    throw RunTimeError(ERROR_ILLEGAL_ARGUMENT);
  }
  // Going through unsigned char keeps bytes of 80h and above from sign-extending over the other
  // half: 44h, ACh give AC44h, which is -21436.
  const auto low = static_cast<unsigned char>(text[static_cast<std::size_t>(position) - 1]);
  const auto high = static_cast<unsigned char>(text[static_cast<std::size_t>(position)]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace wavfeed::runtime
