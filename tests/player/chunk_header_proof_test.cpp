// How far what a candidate chunk header claims is borne out by the bytes read ahead of it.

#include "player/chunk_header_proof.h"

#include <gtest/gtest.h>

#include "support/wav_fixtures.h"

namespace wavfeed::testing {
namespace {

using player::HeaderProof;

// Table-driven checks of ProveChunkHeader, which judges bytes that may begin a chunk by what
// stands behind the body they claim, and of ProofBytes, which says how far to read for that
// judgement. Each row gives the bytes at hand and whether the input ends with them, since a body
// that runs past them is refuted at the end of the input but merely unshown before it. The last
// test checks how CountsAsChunk and Rank turn a verdict into a decision.
struct ProofCase {
  const char* label;
  std::string bytes;  // from the candidate on
  bool inputEnded;
  HeaderProof proof;
  bool knownId;
};

const std::string LIST_TAIL = WavChunk("LIST", "INFOabcd");

TEST(ChunkHeaderProofTest, ACandidateIsProvenByItsBodyFittingAndWhatFollowsIt) {
  // The first id is split into two literals because a hex escape takes in the hex digits behind
  // it: \x01a would be the single byte 0x1A. The row "LIST\x04" expects knownId to be false
  // although LIST is a known id, so the flag stays unset for what is not a header.
  const ProofCase cases[] = {
      {"not a header: an id with a control byte",
       "da\x01"
       "a" +
           std::string(4, '\0'),
       true, HeaderProof::NOT_A_HEADER, false},
      {"not a header: fewer than 8 bytes", "LIST\x04", true, HeaderProof::NOT_A_HEADER, false},
      {"the end of the input right behind it", WavChunk("LIST", "INFO"), true, HeaderProof::PROVEN,
       true},
      {"another header behind it", WavChunk("abcd", "1234") + LIST_TAIL, false, HeaderProof::PROVEN,
       false},
      {"an odd body, its pad byte, then the end", WavChunk("id3 ", "ID3"), true,
       HeaderProof::PROVEN, true},
      {"an odd body without its pad byte, then the end", WavChunkWithoutPad("id3 ", "ID3"), true,
       HeaderProof::PROVEN, true},
      {"an odd body without its pad byte, then a header",
       WavChunkWithoutPad("_PMX", "<x/>x") + LIST_TAIL, false, HeaderProof::PROVEN, true},
      {"a body that runs past the end of the input", WavChunk("LIST", "INFO", 4000), true,
       HeaderProof::REFUTED, true},
      {"samples behind its body", WavChunk("ABCD", "1234") + std::string(12, '\x81'), false,
       HeaderProof::REFUTED, false},
      {"a few stray bytes, then the end", WavChunk("JUNK", "") + "xy", true, HeaderProof::REFUTED,
       true},
      {"a body past what was read ahead", "AAAAAAAA" + std::string(2000, 'A'), false,
       HeaderProof::UNSHOWN, false},
      {"what follows its body not read yet", WavChunk("data", "1234") + "LI", false,
       HeaderProof::UNSHOWN, true},
  };
  for (const ProofCase& proofCase : cases) {
    SCOPED_TRACE(proofCase.label);
    const player::HeaderVerdict verdict =
        player::ProveChunkHeader(proofCase.bytes, proofCase.inputEnded);
    EXPECT_EQ(verdict.proof, proofCase.proof);
    EXPECT_EQ(verdict.knownId, proofCase.knownId);
  }
}

TEST(ChunkHeaderProofTest, TheReadAheadReachesPastThePadByteAndTheNextHeaderWithinItsBound) {
  EXPECT_EQ(player::ProofBytes(WavChunk("LIST", "INFO")), 8u + 4 + 8);
  // The odd body of 3 bytes counts with its pad byte, which gives the same 20 bytes as the LIST
  // body of 4.
  EXPECT_EQ(player::ProofBytes(WavChunk("id3 ", "ID3")), 8u + 3 + 1 + 8);
  // Read as a size, "AAAA" is 0x41414141, over a billion bytes, so the bound is the answer.
  EXPECT_EQ(player::ProofBytes("AAAAAAAA"), player::PROOF_READ_AHEAD_BYTES);
}

TEST(ChunkHeaderProofTest, AKnownIdCountsWhereTheBoundHidesItsEndAndAnUnknownOneDoesNot) {
  const struct {
    player::HeaderVerdict verdict;
    bool counts;
  } cases[] = {
      {{HeaderProof::PROVEN, false}, true},  {{HeaderProof::PROVEN, true}, true},
      {{HeaderProof::UNSHOWN, true}, true},  {{HeaderProof::UNSHOWN, false}, false},
      {{HeaderProof::REFUTED, true}, false}, {{HeaderProof::NOT_A_HEADER, false}, false},
  };
  for (const auto& rankCase : cases) {
    EXPECT_EQ(rankCase.verdict.CountsAsChunk(), rankCase.counts);
  }
  // Better proved first, then a known id: the order a missing pad byte is decided by.
  const player::HeaderVerdict order[] = {
      {HeaderProof::NOT_A_HEADER, false}, {HeaderProof::REFUTED, false},
      {HeaderProof::REFUTED, true},       {HeaderProof::UNSHOWN, false},
      {HeaderProof::UNSHOWN, true},       {HeaderProof::PROVEN, false},
      {HeaderProof::PROVEN, true},
  };
  // Neighbours must differ strictly, so equal ranks fail too. A known id breaks a tie between
  // equal proofs but does not lift a verdict over a better one.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(order[i - 1].Rank(), order[i].Rank()) << i;
  }
}

}  // namespace
}  // namespace wavfeed::testing
