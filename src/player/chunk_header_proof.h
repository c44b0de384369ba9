#pragma once

#include <cstddef>
#include <string_view>

namespace wavfeed::player {

inline constexpr std::size_t CHUNK_HEADER_BYTES = 8;
// How far the walk reads ahead of a candidate header to prove it. Metadata chunks are small, so
// a chunk that a writer really left there is shown well within it; sample data that only looks
// like a header claims a size that runs past it, or past the end of the input.
inline constexpr std::size_t PROOF_READ_AHEAD_BYTES = 256 * 1024;

// Whether bytes begin a chunk by their form, so narrowly that sample data seldom passes: a full
// 8-byte header whose id is letters, digits and underscores (XMP's "_PMX"), padded at its end
// with blanks (as "fmt " and "id3 " are). The size is not judged here.
bool LooksLikeChunkHeader(std::string_view bytes);

// Whether id is one today's writers put in WAV files: the format's own ("data", "fmt ", "ds64",
// ...), the metadata of taggers, broadcast and production tools ("LIST", "id3 ", "bext", ...),
// and fillers ("JUNK", "PAD ", ...).
bool IsKnownChunkId(std::string_view id);

// How far what a candidate header claims holds, in the order the walk trusts it.
enum class HeaderProof {
  NOT_A_HEADER,  // it does not look like one
  REFUTED,       // its body runs past the end of the input, or neither the end nor a header
                 // follows it
  UNSHOWN,       // its body, or what follows it, lies past the read-ahead
  PROVEN,        // its body fits, and the end of the input or another header follows it
};

struct HeaderVerdict {
  HeaderProof proof = HeaderProof::NOT_A_HEADER;
  bool knownId = false;  // IsKnownChunkId

  // Whether the candidate is taken for a chunk where it could be sample data: proven, or a known
  // id that nothing within the read-ahead contradicts.
  bool CountsAsChunk() const;
  // The better proved ranks higher; at equal proof, a known id.
  int Rank() const;
};

// How many bytes from a candidate's first on ProveChunkHeader needs: through the 8 bytes behind
// its body and pad byte, at most PROOF_READ_AHEAD_BYTES. The candidate must look like a header.
std::size_t ProofBytes(std::string_view candidate);

// Judges the candidate that begins bytes. bytes runs from its first byte on, at least as far
// as ProofBytes asked for unless the input ended before (inputEnded: bytes ends where the input
// does). An odd-sized body may be followed by its pad byte or, when a writer left that out, by
// the next header at once: either place proves it.
HeaderVerdict ProveChunkHeader(std::string_view bytes, bool inputEnded);

}  // namespace wavfeed::player
