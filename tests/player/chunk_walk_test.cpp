// The chunk walk over files as today's tools write them, read through a reader that serves the
// file after its first 44 bytes, as the file services would.

#include "player/chunk_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/wav_fixtures.h"

namespace wavfeed::testing {
namespace {

using player::SampleLayout;
using player::WalkChunks;

constexpr std::size_t HEADER = 44;
const std::string DATA = LeftToneData(300);

// What the walk read and what it said of the file.
struct Walked {
  SampleLayout layout;
  std::size_t readTo = 0;  // the file's position after the walk
};

Walked Walk(const std::string& file) {
  Walked walked;
  walked.readTo = std::min(file.size(), HEADER);
  walked.layout = WalkChunks(file.substr(0, HEADER), [&](std::uint16_t count) {
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 16384u);
    const std::string bytes = file.substr(std::min(walked.readTo, file.size()), count);
    walked.readTo += bytes.size();
    return bytes;
  });
  return walked;
}

std::uint32_t FieldAt(const std::string& header, std::size_t position, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = value << 8 |
            static_cast<unsigned char>(header.at(position - 1 + static_cast<std::size_t>(i)));
  }
  return value;
}

struct WalkCase {
  const char* label;
  std::string file;
  FormatFields fields;  // what the format fields must say
  std::size_t dataOffset;
  std::optional<std::uint64_t> dataBytes;
};

const std::string PCM_48K = FormatBody({2, 48000, 16});
// An INFO list of odd length, as an encoder tags its files: 27 bytes and the pad byte.
const std::string ODD_LIST =
    WavChunk("LIST", std::string("INFOISFT\x0f\x00\x00\x00Lavf60.16.100x\x00", 27));

TEST(ChunkWalkTest, FindsTheFormatAndTheDataWhereverTheToolsPutThem) {
  const WalkCase cases[] = {
      {"canonical",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)}),
       {2, 48000, 16},
       44,
       DATA.size()},
      {"LIST of odd length between format and data",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("LIST", std::string(33, 'x')),
                WavChunk("data", DATA)}),
       {2, 48000, 16},
       44 + 8 + 34,
       DATA.size()},
      {"WAVE_FORMAT_EXTENSIBLE",
       WavForm({WavChunk("fmt ", FormatBody({2, 48000, 16, FORMAT_EXTENSIBLE})),
                WavChunk("data", DATA)}),
       {2, 48000, 16, FORMAT_EXTENSIBLE},
       12 + 8 + 40 + 8,
       DATA.size()},
      {"leading JUNK",
       WavForm({WavChunk("JUNK", std::string(28, '\0')), WavChunk("fmt ", PCM_48K),
                WavChunk("data", DATA)}),
       {2, 48000, 16},
       44 + 36,
       DATA.size()},
      {"format of 18 bytes, then fact",
       WavForm({WavChunk("fmt ", FormatBody({2, 44100, 16}, true)),
                WavChunk("fact", LittleEndianBytes(300, 4)), WavChunk("data", DATA)}),
       {2, 44100, 16},
       12 + 26 + 12 + 8,
       DATA.size()},
      {"LIST after the data",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA), ODD_LIST}),
       {2, 48000, 16},
       44,
       DATA.size()},
      {"RF64 with its size in ds64",
       WavForm({Ds64Chunk(0, DATA.size()), WavChunk("fmt ", PCM_48K),
                WavChunk("data", DATA, 0xFFFFFFFF)},
               "RF64"),
       {2, 48000, 16},
       12 + 36 + 24 + 8,
       DATA.size()},
      {"RF64 past 4 GiB",
       WavForm({Ds64Chunk(0, 5ull << 30), WavChunk("fmt ", PCM_48K),
                WavChunk("data", DATA, 0xFFFFFFFF)},
               "RF64"),
       {2, 48000, 16},
       12 + 36 + 24 + 8,
       5ull << 30},
      {"a data size that streaming writers leave open",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0xFFFFFFFF)}),
       {2, 48000, 16},
       44,
       std::nullopt},
      {"mono 8-bit, its fields as they are",
       WavForm({WavChunk("fmt ", FormatBody({1, 8000, 8})), WavChunk("data", DATA)}),
       {1, 8000, 8},
       44,
       DATA.size()},
  };
  for (const WalkCase& walkCase : cases) {
    SCOPED_TRACE(walkCase.label);
    const Walked walked = Walk(walkCase.file);
    const std::string& header = walked.layout.formatHeader;
    ASSERT_GE(header.size(), 36u);
    EXPECT_EQ(FieldAt(header, 21, 2), walkCase.fields.formatCode);
    EXPECT_EQ(FieldAt(header, 23, 2), walkCase.fields.channels);
    EXPECT_EQ(FieldAt(header, 25, 4), walkCase.fields.rateHz);
    EXPECT_EQ(FieldAt(header, 35, 2), walkCase.fields.bitsPerSample);
    EXPECT_EQ(walked.readTo, walkCase.dataOffset) << "the walk must stop at the data's start";
    EXPECT_EQ(walked.layout.dataStart, "");
    EXPECT_EQ(walked.layout.dataBytes, walkCase.dataBytes);
    EXPECT_TRUE(walked.layout.holdsData);
  }
}

struct AsReadCase {
  const char* label;
  std::string file;
};

// These read as the canonical header does: the fields at their fixed positions, the data from
// byte 45 to the end, whatever the walk had read of it included.
TEST(ChunkWalkTest, FilesItCannotWalkReadAtTheFixedPositions) {
  std::string renamed = WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)});
  renamed.replace(12, 4, "xxxx");
  const AsReadCase cases[] = {
      {"not a RIFF form",
       "JUNK" + WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)}).substr(4)},
      {"not WAVE",
       [] {
         std::string file = WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)});
         return file.replace(8, 4, "AVI ");
       }()},
      {"shorter than 44 bytes",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", "")}).substr(0, 40)},
      {"data before any format", renamed},
      {"data behind JUNK, no format",
       WavForm({WavChunk("JUNK", std::string(10, 'j')), WavChunk("data", DATA)})},
      {"a format chunk too short, then data",
       WavForm({WavChunk("fmt ", PCM_48K.substr(0, 14)), WavChunk("data", DATA)})},
      {"no format and no data before the end", WavForm({WavChunk("LIST", std::string(100, 'l'))})},
  };
  for (const AsReadCase& asRead : cases) {
    SCOPED_TRACE(asRead.label);
    const Walked walked = Walk(asRead.file);
    EXPECT_EQ(walked.layout.formatHeader, asRead.file.substr(0, HEADER));
    EXPECT_EQ(walked.layout.dataBytes, std::nullopt);
    EXPECT_TRUE(walked.layout.holdsData);
    const std::string rest =
        asRead.file.size() > walked.readTo ? asRead.file.substr(walked.readTo) : "";
    EXPECT_EQ(walked.layout.dataStart + rest,
              asRead.file.size() > HEADER ? asRead.file.substr(HEADER) : "")
        << "every byte from byte 45 on is data, none lost";
  }
}

TEST(ChunkWalkTest, AFormatWithNoDataBehindItHoldsNoData) {
  const AsReadCase cases[] = {
      {"the file ends after the format and a fact chunk",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("fact", LittleEndianBytes(300, 4))})},
      {"a chunk runs past the end",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("LIST", "abc", 0xFFFFFFFF)})},
      {"a format chunk whose size runs past the end",
       WavForm({WavChunk("fmt ", PCM_48K + std::string(20, 'x'), 0xFFFFFFF0)})},
      {"the data chunk renamed", WavForm({WavChunk("fmt ", PCM_48K), WavChunk("dat4", DATA)})},
  };
  for (const AsReadCase& noData : cases) {
    SCOPED_TRACE(noData.label);
    const Walked walked = Walk(noData.file);
    EXPECT_FALSE(walked.layout.holdsData);
    EXPECT_EQ(FieldAt(walked.layout.formatHeader, 25, 4), 48000u);
  }
}

// Before the format, what the walk reads is kept so that it could still play from byte 45; past
// a bound it stops looking rather than hold a whole file.
TEST(ChunkWalkTest, AHugeChunkBeforeTheFormatEndsTheWalkWithinItsBound) {
  const std::string file = WavForm({WavChunk("JUNK", std::string(3 << 20, 'j')),
                                    WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)});
  const Walked walked = Walk(file);
  EXPECT_EQ(walked.layout.formatHeader, file.substr(0, HEADER));
  EXPECT_LT(walked.readTo, std::size_t{2} << 20);
  EXPECT_EQ(walked.layout.dataStart + file.substr(walked.readTo), file.substr(HEADER));
}

}  // namespace
}  // namespace wavfeed::testing
