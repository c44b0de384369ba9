// The chunk walk over files as today's tools write them, read through a reader that serves the
// file after its first 44 bytes, as the file services would.

#include "player/chunk_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "player/chunk_header_proof.h"
#include "support/wav_fixtures.h"

namespace wavfeed::testing {
namespace {

using player::SampleLayout;
using player::WalkChunks;

// Builds WAV files in memory, runs WalkChunks over them and compares the layout it reports with
// what each file holds. Walk hands over the first 44 bytes and serves the rest through a callback
// that moves readTo on, so a test sees both what was concluded and how far the file was read. The
// layout's dataStart, joined to the file from readTo on, must give the data without a gap. The
// cases go from plain layouts through unfinished sizes and missing pad bytes to files without a
// usable format or data, and end with the limit on reading.
constexpr std::size_t HEADER = 44;
// 300 stereo frames of 4 bytes make 1200 bytes, 0x4B0, so the size field holds B0 04 00 00. Those
// bytes matter where a header is read one byte off.
const std::string DATA = LeftToneData(300);

// What the walk read and what it said of the file.
struct Walked {
  SampleLayout layout;
  std::size_t readTo = 0;  // the file's position after the walk
};

Walked Walk(const std::string& file) {
  Walked walked;
  walked.readTo = std::min(file.size(), HEADER);
  // The callback goes on where the last read ended and gives fewer bytes than asked for, or none,
  // at the end of the file. readTo grows by what was handed out, not by count, so it stays within
  // the file.
  walked.layout = WalkChunks(file.substr(0, HEADER), [&](std::uint16_t count) {
    // A request for 0 bytes would get the same empty answer as a read at the end of the file.
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 16384u);
    const std::string bytes = file.substr(std::min(walked.readTo, file.size()), count);
    walked.readTo += bytes.size();
    return bytes;
  });
  return walked;
}

// Positions count from 1, and the lowest byte comes first in the file, so the loop runs from the
// highest byte down. For the rate at position 25, the bytes 80 BB 00 00 give 0, 0, 0xBB and then
// 0xBB80, which is 48000. The cast to unsigned char keeps 0x80 from being sign-extended into the
// upper bits.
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
  // No value means that the size is unknown and the data runs to the end of the input; 0 means a
  // data chunk with nothing in it.
  std::optional<std::uint64_t> dataBytes;
};

const std::string PCM_48K = FormatBody({2, 48000, 16});
// An INFO list of odd length, as an encoder tags its files: 27 bytes and the pad byte.
const std::string ODD_LIST =
    WavChunk("LIST", std::string("INFOISFT\x0f\x00\x00\x00Lavf60.16.100x\x00", 27));

TEST(ChunkWalkTest, FindsTheFormatAndTheDataWhereverTheToolsPutThem) {
  // The offsets add up the 12-byte form header, each chunk before the data with its 8-byte header
  // and pad byte, and the data chunk's own header. The LIST of 33 bytes thus takes 8 + 34, and
  // RF64 gives 12 + 36 + 24 + 8 = 80. A data size of 0xFFFFFFFF sends the walk to ds64 in an RF64
  // file but means an unknown size in a RIFF file.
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
    // Bits per sample end at byte 36; with a shorter header FieldAt would throw.
    ASSERT_GE(header.size(), 36u);
    // The fields are looked for at their canonical places even where the format chunk lay
    // elsewhere, as behind JUNK, because the walk hands them on in that form. The extensible
    // format code comes through unchanged.
    EXPECT_EQ(FieldAt(header, 21, 2), walkCase.fields.formatCode);
    EXPECT_EQ(FieldAt(header, 23, 2), walkCase.fields.channels);
    EXPECT_EQ(FieldAt(header, 25, 4), walkCase.fields.rateHz);
    EXPECT_EQ(FieldAt(header, 35, 2), walkCase.fields.bitsPerSample);
    EXPECT_EQ(walked.readTo, walkCase.dataOffset) << "the walk must stop at the data's start";
    EXPECT_EQ(walked.layout.dataStart, "");
    // The size is reported as claimed, even where the file holds less: the row past 4 GiB expects
    // 5368709120 with 1200 bytes present.
    EXPECT_EQ(walked.layout.dataBytes, walkCase.dataBytes);
    EXPECT_TRUE(walked.layout.holdsData);
  }
}

// What would play: the bytes the walk kept, then the file from where it stopped, up to the size.
std::string PlayedData(const Walked& walked, const std::string& file) {
  // The two parts must meet exactly: a byte read but not kept in dataStart would be missing here,
  // and one kept but not counted in readTo would appear twice.
  const std::string data =
      walked.layout.dataStart + file.substr(std::min(walked.readTo, file.size()));
  return walked.layout.dataBytes ? data.substr(0, *walked.layout.dataBytes) : data;
}

struct WriterCase {
  const char* label;
  std::string file;
  std::optional<std::uint64_t> dataBytes;
  std::string played;
};

template <std::size_t N>
void ExpectWalks(const WriterCase (&cases)[N]) {
  for (const WriterCase& writer : cases) {
    SCOPED_TRACE(writer.label);
    const Walked walked = Walk(writer.file);
    EXPECT_TRUE(walked.layout.holdsData);
    // The files in these tables share one format, so a rate of 48000 shows that the walk found the
    // format chunk, also behind a chunk without its pad byte.
    EXPECT_EQ(FieldAt(walked.layout.formatHeader, 25, 4), 48000u);
    EXPECT_EQ(walked.layout.dataBytes, writer.dataBytes);
    // Comparing inside EXPECT_TRUE makes a failure print the message instead of both byte strings,
    // which can be hundreds of kilobytes long.
    EXPECT_TRUE(PlayedData(walked, writer.file) == writer.played)
        << "every sample, none lost to the look-ahead and no chunk header among them";
  }
}

// Writers that could not go back over what they wrote: a data size left at 0, a pad byte left
// out. What follows shows it, and the walk loses none of the bytes it looks ahead at.
TEST(ChunkWalkTest, SizesAndPadBytesThatWritersLeftUndoneAreReadFromWhatFollows) {
  // The length is passed because the literal holds zero bytes, at the first of which a plain
  // conversion would stop.
  const std::string list = WavChunk("LIST", std::string("INFOISFT\x04\x00\x00\x00Lavf", 16));
  const std::string oddBody("INFOISFT\x0f\x00\x00\x00Lavf60.16.100x\x00", 27);
  // A RIFF data size of 0 stands if the end or a chunk follows, and becomes unknown if samples do.
  // RF64 gets the same treatment when the data size is 0xFFFFFFFF and ds64 says 0, but a data
  // chunk whose own size is 0 is taken at its word. In the last row both places after the LIST
  // look like headers: one byte early, "Zdat" is followed by 61 B0 04 00, a size of 307297 that
  // the file cannot hold, so "data" at the padded place wins.
  const WriterCase cases[] = {
      {"a RIFF data size of 0 with samples behind it",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0)}), std::nullopt, DATA},
      {"a RIFF data size of 0 with fewer than 8 bytes behind it",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA.substr(0, 6), 0)}), std::nullopt,
       DATA.substr(0, 6)},
      {"a RIFF data size of 0 at the end of the input",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", "")}), 0, ""},
      {"a RIFF data size of 0 with a LIST behind it",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", ""), list}), 0, ""},
      {"a RIFF data size of 0 with an XMP chunk behind it",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", ""), WavChunk("_PMX", "<x:xmpmeta/>")}),
       0, ""},
      {"an odd XMP chunk without its pad byte before the data",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("_PMX", "<x:xmpmeta/>x"),
                WavChunk("data", DATA)}),
       DATA.size(), DATA},
      {"RF64 into a pipe: ds64 data size 0, data size 0xFFFFFFFF",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0xFFFFFFFF)},
               "RF64"),
       std::nullopt, DATA},
      {"BW64 into a pipe",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0xFFFFFFFF)},
               "BW64"),
       std::nullopt, DATA},
      {"RF64 with a ds64 data size of 0 and a LIST behind the data chunk",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", PCM_48K), WavChunk("data", "", 0xFFFFFFFF), list},
               "RF64"),
       0, ""},
      {"RF64 with a ds64 data size that is not 0, trusted",
       WavForm({Ds64Chunk(0, 64), WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0xFFFFFFFF)},
               "RF64"),
       64, DATA.substr(0, 64)},
      {"RF64 whose data chunk's own size is 0",
       WavForm({Ds64Chunk(0, DATA.size()), WavChunk("fmt ", PCM_48K), WavChunk("data", DATA, 0)},
               "RF64"),
       0, ""},
      {"an odd LIST without its pad byte before the data",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", oddBody),
                WavChunk("data", DATA)}),
       DATA.size(), DATA},
      {"an odd JUNK without its pad byte before the format",
       WavForm({WavChunkWithoutPad("JUNK", std::string(27, '\0')), WavChunk("fmt ", PCM_48K),
                WavChunk("data", DATA)}),
       DATA.size(), DATA},
      {"an odd format chunk without its pad byte",
       WavForm({WavChunkWithoutPad("fmt ", PCM_48K + "x"), WavChunk("data", DATA)}), DATA.size(),
       DATA},
      {"an unpadded odd LIST, then a data size of 0 with samples behind it",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", oddBody),
                WavChunk("data", DATA, 0)}),
       std::nullopt, DATA},
      {"an unpadded odd LIST, then an empty data chunk",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", oddBody),
                WavChunk("data", ""), list}),
       0, ""},
      {"an odd LIST whose pad byte is a letter: the padded position wins",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", "abc") + "Z",
                WavChunk("data", DATA)}),
       DATA.size(), DATA},
  };
  ExpectWalks(cases);
}

// Where a header could be sample data, or sit a byte before the padded place, it counts only when
// what it claims holds: its body fits and the end or another header follows it, read ahead up to
// a bound; a known id counts too where the bound hides that. The rest are samples.
TEST(ChunkWalkTest, AHeaderWhereSamplesOrAMissingPadByteCouldBeCountsOnlyWhenProven) {
  const std::string list = WavChunk("LIST", std::string("INFOISFT\x04\x00\x00\x00Lavf", 16));
  const std::string oddBody("INFOISFT\x0f\x00\x00\x00Lavf60.16.100x\x00", 27);
  // Beyond the read-ahead: what follows a chunk of this length is not seen.
  const std::size_t pastReadAhead = player::PROOF_READ_AHEAD_BYTES + 4096;
  const std::string squareWave(pastReadAhead, 'A');  // 0x4141 in both channels
  // As a header this is the unknown id "ABCD" with the size 0x48474645, over a billion bytes.
  const std::string letters = "ABCDEFGH" + DATA;
  // The id is known and the body of 4 bytes fits, but samples stand where the next header should
  // be. That refutes the claim, and a known id does not outweigh it.
  const std::string listAhead = std::string("LIST\x04\0\0\0", 8) + DATA;
  // Three seconds at 44.1 kHz, and 16 bytes less: the sizes' low bytes are '0' and ' ', so the
  // data header shifted by the missing pad byte, "ata0" or "ata ", looks like a header too.
  const std::string threeSeconds = LeftToneData(132300);
  const std::string lessSixteenBytes = threeSeconds.substr(0, threeSeconds.size() - 16);
  // The shifted size field takes its top byte from the first data byte. With the size 0x81330 and
  // a first byte of 0 it reads 13 08 00 00, which is 2067, so the false body ends inside the 4096
  // zero bytes, where no header stands.
  const std::string silenceFirst = std::string(4096, '\0') + threeSeconds.substr(4096);
  const std::string shortData = LeftToneData(12);  // 48 bytes: '0' again
  // The bytes behind a data size left open, RIFF's 0 or RF64's 0xFFFFFFFF with a ds64 size of 0.
  const auto behindSizeZero = [](const std::string& behind) {
    return WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", behind, 0)});
  };
  const auto behindOpenRf64Sizes = [](const std::string& behind) {
    return WavForm(
        {Ds64Chunk(0, 0), WavChunk("fmt ", PCM_48K), WavChunk("data", behind, 0xFFFFFFFF)}, "RF64");
  };
  // The LIST body starts at 44 and has 27 bytes, so the data header stands at 71 while the padded
  // place is 72. An empty "after" adds no bytes to the form.
  const auto behindUnpaddedList = [&](const std::string& data, const std::string& after = "") {
    return WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", oddBody),
                    WavChunk("data", data), after});
  };
  // The JUNK and "abcd" rows differ only in the id: both bodies hide what follows them, so the
  // known id counts as a chunk and the unknown one is played as samples, its header included. In
  // the unpadded rows the header at the padded place starts with "ata" and has to lose to the real
  // one a byte earlier, whether its claim is refuted or just cannot be shown.
  const WriterCase cases[] = {
      {"a RIFF data size of 0 with samples that look like a chunk header",
       behindSizeZero("abcd" + DATA.substr(4)), std::nullopt, "abcd" + DATA.substr(4)},
      {"a RIFF data size of 0 with samples ABCDEFGH, claiming more than the file holds",
       behindSizeZero(letters), std::nullopt, letters},
      {"a RIFF data size of 0 with a square wave at 0x4141 longer than the read-ahead",
       behindSizeZero(squareWave), std::nullopt, squareWave},
      {"RF64 into a pipe with a square wave at 0x4141", behindOpenRf64Sizes(squareWave),
       std::nullopt, squareWave},
      {"RF64 into a pipe with samples ABCDEFGH", behindOpenRf64Sizes(letters), std::nullopt,
       letters},
      {"a RIFF data size of 0 with samples that begin LIST, samples behind its body",
       behindSizeZero(listAhead), std::nullopt, listAhead},
      {"a RIFF data size of 0 with a LIST and another chunk behind it",
       behindSizeZero(list + WavChunk("id3 ", "ID3")), 0, ""},
      {"a RIFF data size of 0 with a JUNK longer than the read-ahead behind it",
       behindSizeZero(WavChunk("JUNK", std::string(pastReadAhead, '\0'))), 0, ""},
      {"a RIFF data size of 0 with an unknown id whose length hides what follows: samples",
       behindSizeZero(WavChunk("abcd", std::string(pastReadAhead, '\0'))), std::nullopt,
       WavChunk("abcd", std::string(pastReadAhead, '\0'))},
      {"an unpadded odd LIST, then 3 s of data: \"ata0\" claims past the read-ahead",
       behindUnpaddedList(threeSeconds), threeSeconds.size(), threeSeconds},
      {"an unpadded odd LIST, then 3 s of data less 16 bytes: \"ata \"",
       behindUnpaddedList(lessSixteenBytes), lessSixteenBytes.size(), lessSixteenBytes},
      {"an unpadded odd LIST, then 3 s of data that begins silent: \"ata0\" refuted by samples",
       behindUnpaddedList(silenceFirst), silenceFirst.size(), silenceFirst},
      {"an unpadded odd LIST, then data whose size's low byte is '0', proven by the end",
       behindUnpaddedList(shortData), shortData.size(), shortData},
      {"an unpadded odd LIST, then data whose size's low byte is '_', a LIST behind",
       behindUnpaddedList(DATA.substr(0, 0x5F), list), 0x5F, DATA.substr(0, 0x5F)},
      {"a padded odd LIST whose pad byte is a letter, then data whose size's low byte is one",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", "abc") + "Z",
                WavChunk("data", shortData)}),
       shortData.size(), shortData},
  };
  ExpectWalks(cases);
}

struct AsReadCase {
  const char* label;
  std::string file;
};

// These read as the canonical header does: the fields at their fixed positions, the data from
// byte 45 to the end, whatever the walk had read of it included.
TEST(ChunkWalkTest, FilesItCannotWalkReadAtTheFixedPositions) {
  std::string renamed = WavForm({WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)});
  // Offset 12 holds the id of the format chunk, so the walk now passes an unknown chunk and meets
  // the data with no format known.
  renamed.replace(12, 4, "xxxx");
  // The format body of 14 bytes lacks its last field, the bits per sample, and so does not count
  // as a format.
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
    // Holds even for the file with nothing but a LIST: without a format the walk cannot rule out
    // data, and what lies behind the first 44 bytes is taken as such.
    EXPECT_TRUE(walked.layout.holdsData);
    const std::string rest =
        asRead.file.size() > walked.readTo ? asRead.file.substr(walked.readTo) : "";
    // The condition covers the 40-byte file, for which substr(44) would throw; both sides are
    // empty there.
    EXPECT_EQ(walked.layout.dataStart + rest,
              asRead.file.size() > HEADER ? asRead.file.substr(HEADER) : "")
        << "every byte from byte 45 on is data, none lost";
  }
}

TEST(ChunkWalkTest, AFormatWithNoDataBehindItHoldsNoData) {
  // Unlike in the test before, a format is found here, so the walk does not fall back to the fixed
  // positions and reports that there is no data. "dat4" is passed over as an unknown chunk. In the
  // last row the byte 0x01 stands at the unpadded place and samples at the padded one, so neither
  // holds a header.
  const AsReadCase cases[] = {
      {"the file ends after the format and a fact chunk",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("fact", LittleEndianBytes(300, 4))})},
      {"a chunk runs past the end",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunk("LIST", "abc", 0xFFFFFFFF)})},
      {"a format chunk whose size runs past the end",
       WavForm({WavChunk("fmt ", PCM_48K + std::string(20, 'x'), 0xFFFFFFF0)})},
      {"the data chunk renamed", WavForm({WavChunk("fmt ", PCM_48K), WavChunk("dat4", DATA)})},
      {"the input ends after an odd chunk without its pad byte",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", "abc")})},
      {"an odd chunk without its pad byte and no chunk a byte before either",
       WavForm({WavChunk("fmt ", PCM_48K), WavChunkWithoutPad("LIST", "abc"), "\x01" + DATA})},
  };
  for (const AsReadCase& noData : cases) {
    SCOPED_TRACE(noData.label);
    const Walked walked = Walk(noData.file);
    EXPECT_FALSE(walked.layout.holdsData);
    // The format is still handed on, even from the chunk whose claimed size of 0xFFFFFFF0 runs far
    // past the end.
    EXPECT_EQ(FieldAt(walked.layout.formatHeader, 25, 4), 48000u);
  }
}

// Before the format, what the walk reads is kept so that it could still play from byte 45; past
// a bound it stops looking rather than hold a whole file.
TEST(ChunkWalkTest, AHugeChunkBeforeTheFormatEndsTheWalkWithinItsBound) {
  // The JUNK body is 3 MiB, more than the 2 MiB that the walk must stay below, so the valid format
  // behind it is not reached.
  const std::string file = WavForm({WavChunk("JUNK", std::string(3 << 20, 'j')),
                                    WavChunk("fmt ", PCM_48K), WavChunk("data", DATA)});
  const Walked walked = Walk(file);
  EXPECT_EQ(walked.layout.formatHeader, file.substr(0, HEADER));
  EXPECT_LT(walked.readTo, std::size_t{2} << 20);
  // Giving up must not lose what was read: dataStart holds the bytes from offset 44 up to readTo,
  // and the file supplies the rest.
  EXPECT_EQ(walked.layout.dataStart + file.substr(walked.readTo), file.substr(HEADER));
}

}  // namespace
}  // namespace wavfeed::testing
