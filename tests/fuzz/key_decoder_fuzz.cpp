// The key decoders on arbitrary key streams, as the key wait meets them: bytes arrive in pieces
// and each decode is told whether more may follow. Every byte must end up in exactly one key,
// each key must be one the line input knows, and the keys must not depend on how the stream
// was cut into pieces (only the end of the input may settle a key early).

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "host/terminal/key_decoder.h"
#include "host/text/utf8.h"

namespace wavfeed::fuzz {
namespace {

using host::terminal::DecodedKey;
using host::terminal::Key;

using Decoder = DecodedKey (*)(std::string_view pending, bool moreMayFollow);

struct TakenKey {
  std::string bytes;  // what the key took from the stream
  Key key;
  bool operator==(const TakenKey&) const = default;
};

void RequireKnownKey(const TakenKey& taken, bool fromTerminal) {
  const std::string& character = taken.key.character;
  const std::string& bytes = taken.bytes;
  Require(!character.empty(), "every key gives a character code");
  const bool lineKey = character == std::string(1, host::terminal::ENTER_CODE) ||
                       character == std::string(1, host::terminal::BACKSPACE_CODE);
  Require(
      taken.key.storedAsIs == (!fromTerminal && !lineKey),
      "a stream's keys are stored as they are, but for Enter and Backspace; a terminal's never");
  if (character.size() > 1) {
    Require(host::text::Utf8SequenceLength(character) == character.size() && character == bytes,
            "a key of several bytes is one well-formed UTF-8 character, stored as typed");
    return;
  }
  Require(!taken.key.leftArrow || character[0] == host::terminal::NO_CHARACTER,
          "the Left arrow has no character of its own");
  const char first = bytes[0];
  switch (character[0]) {
    case host::terminal::ENTER_CODE:
      Require(bytes == "\r" || bytes == "\n", "Enter comes from CR or LF alone");
      return;
    case host::terminal::BACKSPACE_CODE:
      Require(bytes == "\b" || bytes == "\x7f", "Backspace comes from BS or DEL alone");
      return;
    case host::terminal::NO_CHARACTER:
      Require(bytes == std::string(1, '\0') || (fromTerminal && first == '\x1b'),
              "a key without a character is a 0 byte or a terminal's escape sequence");
      return;
    default:
      Require(bytes == character, "any other key is the byte typed");
  }
}

// Decodes stream arriving in the pieces that pieceBytes gives, one after the other.
std::vector<TakenKey> Decode(Decoder decode, std::string_view stream,
                             const std::vector<std::size_t>& pieceBytes, bool fromTerminal) {
  std::vector<TakenKey> keys;
  std::string pending;
  std::size_t arrived = 0;
  std::size_t piece = 0;
  while (true) {
    const bool moreMayFollow = arrived < stream.size();
    if (pending.empty() && !moreMayFollow) {
      return keys;
    }
    const DecodedKey decoded = decode(pending, moreMayFollow);
    Require(decoded.byteCount <= pending.size(), "a key takes only bytes that have arrived");
    if (decoded.byteCount == 0) {
      Require(moreMayFollow, "once no more can follow, every byte gives a key");
      const std::size_t size = pieceBytes[piece++ % pieceBytes.size()];
      pending.append(stream.substr(arrived, size));
      arrived += std::min(size, stream.size() - arrived);
      continue;
    }
    TakenKey taken{pending.substr(0, decoded.byteCount), decoded.key};
    RequireKnownKey(taken, fromTerminal);
    keys.push_back(std::move(taken));
    pending.erase(0, decoded.byteCount);
  }
}

// Piece sizes from 1 to 8 bytes, drawn from the seed.
std::vector<std::size_t> PieceSizes(std::uint8_t seed) {
  std::vector<std::size_t> sizes;
  std::uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < 64; ++i) {
    state = state * 1664525u + 1013904223u;
    sizes.push_back(1 + (state >> 29));
  }
  return sizes;
}

void CheckDecoder(Decoder decode, std::string_view stream, std::uint8_t seed, bool fromTerminal) {
  const std::vector<TakenKey> inPieces = Decode(decode, stream, PieceSizes(seed), fromTerminal);
  const std::vector<TakenKey> atOnce = Decode(decode, stream, {stream.size() + 1}, fromTerminal);
  std::string taken;
  for (const TakenKey& key : inPieces) {
    taken += key.bytes;
  }
  Require(taken == stream, "the keys take every byte once, in order");
  Require(inPieces == atOnce, "the keys do not depend on how the bytes arrived");
}

}  // namespace

void CheckKeyDecoder(std::string_view input) {
  if (input.empty()) {
    return;
  }
  const auto seed = static_cast<std::uint8_t>(input[0]);
  const std::string_view stream = input.substr(1);
  CheckDecoder(host::terminal::DecodeTerminalKey, stream, seed, true);
  CheckDecoder(host::terminal::DecodeStreamKey, stream, seed, false);
}

}  // namespace wavfeed::fuzz
