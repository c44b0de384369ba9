#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "host/text/utf8.h"

namespace wavfeed::host::terminal {
namespace {

constexpr char ESC = 0x1B;
constexpr char DEL = 0x7F;
// A control sequence that runs longer than any key's is cut off here and taken as one key, so
// that a stray ESC [ cannot swallow the typed line.
constexpr std::size_t SEQUENCE_LIMIT_BYTES = 32;

const DecodedKey NEED_MORE{};

DecodedKey Taken(std::size_t byteCount, std::string character) {
  return {byteCount, Key{std::move(character), false, false}};
}

DecodedKey WithoutCharacter(std::size_t byteCount) {
  return Taken(byteCount, std::string(1, NO_CHARACTER));
}

DecodedKey LeftArrow(std::size_t byteCount) {
  return {byteCount, Key{std::string(1, NO_CHARACTER), true, false}};
}

bool InRange(char byte, int low, int high) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= low && value <= high;
}

// row;column, as the terminal reports its cursor position.
bool IsPositionReport(std::string_view parameters) {
  const std::size_t separator = parameters.find(';');
  const auto allDigits = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return separator != std::string_view::npos && allDigits(parameters.substr(0, separator)) &&
         allDigits(parameters.substr(separator + 1));
}

// One character: a well-formed UTF-8 sequence, or a single byte.
DecodedKey DecodeCharacter(std::string_view pending, bool moreMayFollow) {
  if (const std::size_t length = text::Utf8SequenceLength(pending)) {
    return Taken(length, std::string(pending.substr(0, length)));
  }
  if (moreMayFollow && text::IsUtf8Prefix(pending)) {
    return NEED_MORE;
  }
  return Taken(1, std::string(1, pending[0]));
}

// pending starts with ESC [.
DecodedKey DecodeControlSequence(std::string_view pending, bool moreMayFollow) {
  // The Linux console's function keys: ESC [ [ and one letter.
  if (pending.size() > 2 && pending[2] == '[') {
    if (pending.size() < 4) {
      return moreMayFollow ? NEED_MORE : WithoutCharacter(pending.size());
    }
    return WithoutCharacter(4);
  }
  // However the bytes arrive, in one read or in pieces, the scan stops at the same limit.
  const std::size_t end = std::min(pending.size(), SEQUENCE_LIMIT_BYTES);
  std::size_t at = 2;
  while (at < end && InRange(pending[at], 0x30, 0x3F)) {
    ++at;
  }
  while (at < end && InRange(pending[at], 0x20, 0x2F)) {
    ++at;
  }
  if (at == end) {
    if (moreMayFollow && pending.size() < SEQUENCE_LIMIT_BYTES) {
      return NEED_MORE;
    }
    return WithoutCharacter(end);
  }
  if (!InRange(pending[at], 0x40, 0x7E)) {
    return WithoutCharacter(at);
  }
  const std::string_view parameters = pending.substr(2, at - 2);
  if (pending[at] == 'D' && (parameters.empty() || parameters == "1")) {
    return LeftArrow(at + 1);
  }
  if (pending[at] == 'R' && IsPositionReport(parameters)) {
    DecodedKey report = WithoutCharacter(at + 1);
    report.cursorReport = true;
    return report;
  }
  return WithoutCharacter(at + 1);
}

// pending starts with ESC.
DecodedKey DecodeEscape(std::string_view pending, bool moreMayFollow) {
  if (pending.size() == 1) {
    return moreMayFollow ? NEED_MORE : Taken(1, std::string(1, ESC_CODE));
  }
  switch (pending[1]) {
    case ESC:
      return Taken(1, std::string(1, ESC_CODE));
    case '[':
      return DecodeControlSequence(pending, moreMayFollow);
    case 'O':
      if (pending.size() == 2) {
        return moreMayFollow ? NEED_MORE : WithoutCharacter(2);
      }
      return pending[2] == 'D' ? LeftArrow(3) : WithoutCharacter(3);
    default: {
      const DecodedKey altKey = DecodeCharacter(pending.substr(1), moreMayFollow);
      if (altKey.byteCount == 0) {
        return NEED_MORE;
      }
      return WithoutCharacter(1 + altKey.byteCount);
    }
  }
}

// Enter and Backspace read the same from a terminal and from a stream.
std::optional<DecodedKey> DecodeEditingKey(char byte) {
  switch (byte) {
    case '\r':
    case '\n':
      return Taken(1, std::string(1, ENTER_CODE));
    case DEL:
    case BACKSPACE_CODE:
      return Taken(1, std::string(1, BACKSPACE_CODE));
    default:
      return std::nullopt;
  }
}

}  // namespace

DecodedKey DecodeTerminalKey(std::string_view pending, bool moreMayFollow) {
  if (pending.empty()) {
    return NEED_MORE;
  }
  if (const std::optional<DecodedKey> editing = DecodeEditingKey(pending[0])) {
    return *editing;
  }
  return pending[0] == ESC ? DecodeEscape(pending, moreMayFollow)
                           : DecodeCharacter(pending, moreMayFollow);
}

DecodedKey DecodeStreamKey(std::string_view pending, bool moreMayFollow) {
  if (pending.empty()) {
    return NEED_MORE;
  }
  if (const std::optional<DecodedKey> editing = DecodeEditingKey(pending[0])) {
    return *editing;
  }
  DecodedKey decoded = DecodeCharacter(pending, moreMayFollow);
  decoded.key.storedAsIs = true;
  return decoded;
}

}  // namespace wavfeed::host::terminal
