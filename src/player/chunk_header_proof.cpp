/*
 * Tells a real chunk header from sample data that resembles one, by testing whether the claimed
 * body fits and what stands behind it. A caller checks the form first, asks ProofBytes how far to
 * read, then has ProveChunkHeader judge those bytes; the verdict serves as a yes or no, or as a
 * rank between two candidates. No state is kept between calls.
 */
#include "player/chunk_header_proof.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace wavfeed::player {
namespace {

constexpr std::array<std::string_view, 22> KNOWN_IDS = {
    "data", "fmt ", "fact", "LIST", "JUNK", "junk", "PAD ", "FLLR", "ds64", "bext", "iXML",
    "axml", "_PMX", "id3 ", "ID3 ", "cue ", "smpl", "inst", "acid", "cart", "chna", "umid",
};

// Little-endian, read from byte 7 down to byte 4: 10 00 00 00 gives 16. The 64-bit result keeps
// the later additions from wrapping. The header must hold 8 bytes.
std::uint64_t SizeField(std::string_view header) {
  std::uint64_t size = 0;
  for (std::size_t i = CHUNK_HEADER_BYTES; i-- > 4;) {
    size = size << 8 | static_cast<unsigned char>(header[i]);
  }
  return size;
}

// What follows a body that ends at bodyEnd, which lies within bytes: the end of the input or a
// header, at the padded place or, for an odd size, right behind the body.
HeaderProof JudgeFollower(std::string_view bytes, bool inputEnded, std::uint64_t bodyEnd,
                          bool oddSize) {
  bool allSeen = true;
  // An odd size of 5 puts bodyEnd at 13, so 14 is tried, then 13; an even size tries one place
  // twice.
  for (const std::uint64_t next : {bodyEnd + (oddSize ? 1 : 0), bodyEnd}) {
    if (inputEnded && next == bytes.size()) {
      return HeaderProof::PROVEN;
    }
    // The padded place can lie one past the end, where substr would throw.
    if (next <= bytes.size() && LooksLikeChunkHeader(bytes.substr(next))) {
      return HeaderProof::PROVEN;
    }
    allSeen = allSeen && (inputEnded || next + CHUNK_HEADER_BYTES <= bytes.size());
  }
  return allSeen ? HeaderProof::REFUTED : HeaderProof::UNSHOWN;
}

}  // namespace

bool LooksLikeChunkHeader(std::string_view bytes) {
  if (bytes.size() < CHUNK_HEADER_BYTES) {
    return false;
  }
  const auto isIdByte = [](char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '_';
  };
  const std::string_view id = bytes.substr(0, 4);
  // "fmt " gives 3; without a blank, find's npos is cut to 4.
  const std::size_t nameEnd = std::min(id.find(' '), id.size());
  return nameEnd > 0 && std::all_of(id.begin(), id.begin() + nameEnd, isIdByte) &&
         id.find_first_not_of(' ', nameEnd) == std::string_view::npos;
}

bool IsKnownChunkId(std::string_view id) {
  return std::find(KNOWN_IDS.begin(), KNOWN_IDS.end(), id) != KNOWN_IDS.end();
}

bool HeaderVerdict::CountsAsChunk() const {
  return proof == HeaderProof::PROVEN || (proof == HeaderProof::UNSHOWN && knownId);
}

// An unknown id that is proven (6) still beats a known one unshown (5); this rests on the
// enumerators' order.
int HeaderVerdict::Rank() const { return 2 * static_cast<int>(proof) + (knownId ? 1 : 0); }

std::size_t ProofBytes(std::string_view candidate) {
  const std::uint64_t size = SizeField(candidate);
  // Size 5 asks for 8 + 5 + 1 + 8 = 22 bytes.
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      CHUNK_HEADER_BYTES + size + size % 2 + CHUNK_HEADER_BYTES, PROOF_READ_AHEAD_BYTES));
}

HeaderVerdict ProveChunkHeader(std::string_view bytes, bool inputEnded) {
  if (!LooksLikeChunkHeader(bytes)) {
    return {};
  }
  const bool knownId = IsKnownChunkId(bytes.substr(0, 4));
  const std::uint64_t size = SizeField(bytes);
  const std::uint64_t bodyEnd = CHUNK_HEADER_BYTES + size;
  if (bodyEnd > bytes.size()) {
    return {inputEnded ? HeaderProof::REFUTED : HeaderProof::UNSHOWN, knownId};
  }
  return {JudgeFollower(bytes, inputEnded, bodyEnd, size % 2 == 1), knownId};
}

}  // namespace wavfeed::player
