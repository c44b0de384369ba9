// Files as today's tools write them, played whole through the stand-in driver's capture: only
// the data chunk is played, left stays left, and the same holds when the file comes through a
// pipe. Then the rates the driver cannot play, and the command line.

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "e2e/e2e_support.h"
#include "support/wav_fixtures.h"

namespace wavfeed::testing {
namespace {

// The buffer numbers a play of dataBytes shows in lockstep: one per refill after the first two
// buffers, buffer 1 first.
std::string PlayedLine(std::size_t dataBytes) {
  // Data that fits in the first two buffers, or no data, gives the bare label with no number
  // behind it.
  std::string line = "Next buffer numbers: ";
  // Rounded up, since a partly filled last chunk still takes a buffer: 3 chunks and 8 bytes count
  // as 4.
  const std::size_t chunks = (dataBytes + CHUNK_BYTES - 1) / CHUNK_BYTES;
  // Counting starts at 2 because chunks 0 and 1 are already in the buffers when the refills begin.
  // Even refills go to buffer 1 and odd ones to buffer 2, so 4 chunks give refills 2 and 3 and the
  // line ends in 12.
  for (std::size_t refill = 2; refill < chunks; ++refill) {
    line += refill % 2 == 0 ? '1' : '2';
  }
  return line;
}

// Three chunks: both buffers filled, then one refill.
const std::string DATA = LeftToneData(CHUNK_BYTES * 3 / 4);
// Must stay below DATA: strings at namespace scope in one file are built in the order of their
// definitions, and this one needs DATA's size.
const std::string PLAYED = PlayedLine(DATA.size());

// Two seconds of a square wave at 0x4141 in both channels: its every 8 bytes read "AAAAAAAA" or
// its negative, a chunk header to look at, and more of it than the player reads ahead.
std::string SquareWave4141() {
  std::string data;
  // 88200 frames of 4 bytes make 352800 bytes. The sign changes every 50 frames, so the data opens
  // with 200 bytes that all read A.
  for (std::size_t frame = 0; frame < 88200; ++frame) {
    // 0xBEBF is the negative of 0x4141 in 16 bits: 0x10000 - 0x4141 = 0xBEBF.
    const std::uint16_t sample = frame % 100 < 50 ? 0x4141 : 0xBEBF;
    tools::AppendLittleEndian(data, sample, 2);
    tools::AppendLittleEndian(data, sample, 2);
  }
  return data;
}
const std::string SQUARE_WAVE = SquareWave4141();

// The full path of a program on PATH; empty when there is none.
std::string FindProgram(const std::string& name) {
  // A stream must not be built from a null pointer, so an unset PATH is treated like an empty one:
  // the loop does not run and the result is empty.
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    // The first folder with a file this process may execute wins, the order in which a shell
    // searches too.
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

// Most tests here build a file in memory, hand it to Play by name or through standard input, and
// give the result to ExpectPlayedExactly, which checks the report lines, the captured samples and
// the rate together.
class WavFilesTest : public ProgramTest {
 protected:
  // Checks a play that must have played exactly data (DATA unless told), then silence.
  static void ExpectPlayedExactly(const Playback& playback, const std::string& name,
                                  std::uint32_t rateHz, const std::string& data = DATA) {
    // Standard error is shown with a wrong exit status, since it usually holds the program's own
    // reason.
    EXPECT_EQ(playback.run.exitStatus, 0) << playback.run.standardError;
    EXPECT_EQ(playback.run.standardError, "");
    // The whole output is compared, so the buffer numbers prove the count of refills: extra bytes
    // taken for samples can show up here as one number too many.
    EXPECT_EQ(playback.run.standardOutput,
              OpeningLines(name) + DEFAULT_BUFFER_LINE + PlayedLine(data.size()));
    // Has to hold before the two checks below: substr throws when its start lies past the end of
    // the string. On failure this helper returns, but the calling test goes on.
    ASSERT_GE(playback.capturedData.size(), data.size());
    // Compared as a yes or no, so that a mismatch prints the message below and not two long
    // strings of raw samples.
    EXPECT_TRUE(playback.capturedData.compare(0, data.size(), data) == 0)
        << "the capture must begin with exactly the data chunk, left in the left channel";
    // The capture may be longer than the data, because the buffers go out whole. What fills the
    // rest must be silent; bytes of a chunk that follows the data would be caught here.
    EXPECT_TRUE(IsSilence(playback.capturedData.substr(data.size())))
        << "nothing but silence after the data";
    EXPECT_EQ(ReportNumber(playback.report, "rateHz"), rateHz);
  }
};

// rateHz is what the format chunk in bytes states and what the driver's report must show after the
// play. The label names the row in a failure message.
struct WrittenFile {
  const char* label;
  std::string bytes;
  std::uint32_t rateHz;
};

TEST_F(WavFilesTest, EveryFormOfFilePlaysExactlyItsDataChunkFromADiskAndFromAPipe) {
  // Two channels, 44100 Hz, 16 bits: the format shared by the rows that do not test the format
  // chunk itself.
  const std::string pcm = FormatBody({2, 44100, 16});
  // The length is given because the literal holds zero bytes, at the first of which a plain
  // conversion to a string would stop. The 22 bytes and 11 letters make a body of 33, an odd
  // length, so a reader that forgets the pad byte looks for the next chunk one byte too early.
  const std::string info = WavChunk(
      "LIST", std::string("INFOISFT\x0e\x00\x00\x00Lavf60.16.100\x00", 22) + "abcdefghijk");
  // A third argument to WavChunk is the size its header claims, in place of the true one. In the
  // first RF64 row the data header claims 0xFFFFFFFF and the real size stands in the ds64 chunk;
  // in the next two rows neither place gives it. The fact chunk holds the count of frames, the
  // data's bytes divided by 4.
  const WrittenFile files[] = {
      {"canonical", WavForm({WavChunk("fmt ", pcm), WavChunk("data", DATA)}), 44100},
      {"LIST of odd length between format and data",
       WavForm({WavChunk("fmt ", pcm), info, WavChunk("data", DATA)}), 44100},
      {"WAVE_FORMAT_EXTENSIBLE at 48 kHz",
       WavForm({WavChunk("fmt ", FormatBody({2, 48000, 16, FORMAT_EXTENSIBLE})),
                WavChunk("data", DATA)}),
       48000},
      {"leading JUNK",
       WavForm({WavChunk("JUNK", std::string(28, '\0')), WavChunk("fmt ", pcm),
                WavChunk("data", DATA)}),
       44100},
      {"format of 18 bytes and a fact chunk",
       WavForm({WavChunk("fmt ", FormatBody({2, 22050, 16}, true)),
                WavChunk("fact", LittleEndianBytes(DATA.size() / 4, 4)), WavChunk("data", DATA)}),
       22050},
      {"LIST and id3 after the data",
       WavForm({WavChunk("fmt ", pcm), WavChunk("data", DATA), info,
                WavChunk("id3 ", std::string(301, '\x7f'))}),
       44100},
      {"RF64",
       WavForm({Ds64Chunk(0, DATA.size()), WavChunk("fmt ", pcm),
                WavChunk("data", DATA, 0xFFFFFFFF), info},
               "RF64"),
       44100},
      {"RF64 whose sizes a writer into a pipe left at 0 and 0xFFFFFFFF",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", pcm), WavChunk("data", DATA, 0xFFFFFFFF)},
               "RF64"),
       44100},
      {"BW64 the same",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", pcm), WavChunk("data", DATA, 0xFFFFFFFF)},
               "BW64"),
       44100},
      {"a data size a streaming writer left at 0",
       WavForm({WavChunk("fmt ", pcm), WavChunk("data", DATA, 0)}), 44100},
      {"an odd LIST without its pad byte",
       WavForm({WavChunk("fmt ", pcm), WavChunkWithoutPad("LIST", "INFOISFT\x03\0\0\0abc"),
                WavChunk("data", DATA)}),
       44100},
      {"an odd format chunk without its pad byte, then a data size left at 0",
       WavForm({WavChunkWithoutPad("fmt ", FormatBody({2, 44100, 16}, true) + "x"),
                WavChunk("data", DATA, 0)}),
       44100},
  };
  // Both ways are needed: a file on disk can be measured and searched back and forth, while a pipe
  // gives its bytes once and does not tell its length beforehand. The name in the opening lines is
  // then the dash.
  for (const WrittenFile& file : files) {
    SCOPED_TRACE(file.label);
    WriteBytes("song.wav", file.bytes);
    ExpectPlayedExactly(Play({"song.wav"}), "song.wav", file.rateHz);
    ExpectPlayedExactly(Play({"-"}, {}, file.bytes), "-", file.rateHz);
  }
}

// A data size of 0 that is really the end: nothing, or another chunk, follows the data chunk's
// header. Nothing plays, as ever: both buffers go out silent.
TEST_F(WavFilesTest, ADataSizeOfZeroWithNoSamplesBehindItPlaysNothing) {
  const std::string pcm = FormatBody({2, 44100, 16});
  const std::string info = WavChunk("LIST", "INFOISFT\x04\0\0\0abcd");
  // The rate in these rows is not checked; the loop below uses the label and the bytes.
  const WrittenFile files[] = {
      {"nothing behind it", WavForm({WavChunk("fmt ", pcm), WavChunk("data", "")}), 44100},
      {"a LIST behind it", WavForm({WavChunk("fmt ", pcm), WavChunk("data", ""), info}), 44100},
      {"RF64 with a ds64 data size of 0 and a LIST behind it",
       WavForm({Ds64Chunk(0, 0), WavChunk("fmt ", pcm), WavChunk("data", "", 0xFFFFFFFF), info},
               "RF64"),
       44100},
  };
  for (const WrittenFile& file : files) {
    SCOPED_TRACE(file.label);
    WriteBytes("song.wav", file.bytes);
    for (const bool fromAPipe : {false, true}) {
      const std::string name = fromAPipe ? "-" : "song.wav";
      // Standard input gets the file's bytes when the name is a dash and stays empty when the file
      // is read from disk, so neither way can pass by help of the other.
      const Playback playback = Play({name}, {}, fromAPipe ? file.bytes : "");
      EXPECT_EQ(playback.run.exitStatus, 0);
      EXPECT_EQ(playback.run.standardError, "");
      // No number follows the label, because no refill takes place: the same line PlayedLine gives
      // for 0 bytes.
      EXPECT_EQ(playback.run.standardOutput,
                OpeningLines(name) + DEFAULT_BUFFER_LINE + "Next buffer numbers: ");
      // An exact comparison of length and content: a LIST taken for samples would leave bytes
      // other than zero, and a further refill would make the capture longer than two chunks.
      EXPECT_EQ(playback.capturedData, std::string(2 * CHUNK_BYTES, '\0'))
          << "the two buffers, silent, and nothing of the LIST";
    }
  }
}

// Unlike WrittenFile, a row carries its own expected samples, since they differ from row to row,
// and no rate, since all of them are at 44100 Hz.
struct ProvedFile {
  const char* label;
  std::string bytes;
  std::string data;  // what must play
};

// Where samples could begin like a chunk header (behind a data size of 0), or a header could
// begin a byte before the padded place (behind an odd chunk without its pad byte), the header
// counts only when what it claims holds: every sample plays.
TEST_F(WavFilesTest, BytesThatOnlyLookLikeAChunkHeaderDoNotCostTheSamples) {
  const std::string pcm = FormatBody({2, 44100, 16});
  // 15 bytes, counted by hand because of the zero bytes inside: 8 letters, 4 bytes of size and 3
  // letters. The length is odd and no pad follows, so the data header starts one byte before the
  // padded place.
  const std::string oddList = WavChunkWithoutPad("LIST", std::string("INFOISFT\x03\0\0\0abc", 15));
  // Three seconds at 44.1 kHz, and 16 bytes less: sizes whose low bytes, '0' and ' ', make the
  // header shifted by the missing pad byte ("ata0", "ata ") look like one too.
  const std::string threeSeconds = LeftToneData(132300);
  // 132300 frames of 4 bytes are 529200 bytes, 0x81330, whose low byte 0x30 is the character 0.
  // Less 16 it is 0x81320, whose low byte 0x20 is a space. A size changed here must keep such a
  // low byte, or the shifted header no longer looks like one.
  const std::string lessSixteenBytes = threeSeconds.substr(0, threeSeconds.size() - 16);
  // Read as a header, ABCD would be the name and EFGH the size 0x48474645, over a billion bytes
  // and far more than the file holds. The 8 letters are samples and must play too: they push the
  // data from 3 chunks to 4, so the numbers shown are 12.
  const std::string letters = "ABCDEFGH" + DATA;
  const ProvedFile files[] = {
      {"an odd LIST without its pad byte, then 3 s of data",
       WavForm({WavChunk("fmt ", pcm), oddList, WavChunk("data", threeSeconds)}), threeSeconds},
      {"an odd LIST without its pad byte, then 3 s of data less 16 bytes",
       WavForm({WavChunk("fmt ", pcm), oddList, WavChunk("data", lessSixteenBytes)}),
       lessSixteenBytes},
      {"a data size of 0, then samples ABCDEFGH",
       WavForm({WavChunk("fmt ", pcm), WavChunk("data", letters, 0)}), letters},
      {"a data size of 0, then a square wave at 0x4141",
       WavForm({WavChunk("fmt ", pcm), WavChunk("data", SQUARE_WAVE, 0)}), SQUARE_WAVE},
  };
  for (const ProvedFile& file : files) {
    SCOPED_TRACE(file.label);
    WriteBytes("song.wav", file.bytes);
    // The expected data is passed explicitly, because the default, DATA, would be wrong for these
    // rows.
    ExpectPlayedExactly(Play({"song.wav"}), "song.wav", 44100, file.data);
    ExpectPlayedExactly(Play({"-"}, {}, file.bytes), "-", 44100, file.data);
  }
}

// Written by the tools themselves, from raw samples: sox's header, ffmpeg's with its LIST
// chunk, and ffmpeg's into a pipe, whose sizes it cannot fill in (in RF64 too, where it leaves
// the ds64 data size at 0), played from the pipe and saved to a file.
TEST_F(WavFilesTest, FilesWrittenBySoxAndFfmpegPlayExactlyTheirData) {
  // The default for samples lets a row leave the last field out; the square wave row is the one
  // that sets it.
  struct Writer {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    // Tells where the finished file arrives: in the writer's standard output, or as song.wav in
    // the test's folder.
    bool toStandardOutput;
    std::string samples = DATA;  // in.raw
  };
  const Writer writers[] = {
      {"sox",
       "sox",
       {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", "-L", "in.raw",
        "song.wav"},
       false},
      {"ffmpeg",
       "ffmpeg",
       {"-loglevel", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "in.raw",
        "song.wav"},
       false},
      {"ffmpeg into a pipe",
       "ffmpeg",
       {"-loglevel", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "in.raw", "-f",
        "wav", "-"},
       true},
      {"ffmpeg's RF64 into a pipe",
       "ffmpeg",
       {"-loglevel", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "in.raw", "-ac", "2",
        "-c:a", "pcm_s16le", "-rf64", "always", "-f", "wav", "-"},
       true},
      {"ffmpeg's RF64 into a pipe, a square wave at 0x4141 that begins like a chunk header",
       "ffmpeg",
       {"-loglevel", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "in.raw", "-ac", "2",
        "-c:a", "pcm_s16le", "-rf64", "always", "-f", "wav", "-"},
       true,
       SQUARE_WAVE},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.label);
    // Written anew for every writer, since the samples are not the same in all rows.
    WriteBytes("in.raw", writer.samples);
    const std::string program = FindProgram(writer.program);
    if (program.empty()) {
      // A missing tool fails the test and does not skip it, but the loop goes on, so the other
      // writers are still tried.
      ADD_FAILURE() << writer.program
                    << " is not installed (tools/install-dependencies installs it)";
      continue;
    }
    // A copy, because the table is const and the program's full path has to go in front of the
    // arguments.
    std::vector<std::string> arguments = writer.arguments;
    arguments.insert(arguments.begin(), program);
    // ffmpeg does not replace an existing output file without asking, and a song.wav from the row
    // before could hide that this writer made none.
    std::filesystem::remove(PathOf("song.wav"));
    // Run in the test's folder, where the relative names in.raw and song.wav in the arguments
    // belong.
    const ProgramResult written = RunProgram({arguments, {}, "", dir_.path().string()});
    // Unlike the missing tool above, a writer that fails ends the whole test here; its own error
    // text is printed with the failure.
    ASSERT_EQ(written.exitStatus, 0) << written.standardError;
    // The captured output is played from a pipe first and then saved, so that the check after this
    // block plays song.wav from disk for both kinds of writer.
    if (writer.toStandardOutput) {
      ExpectPlayedExactly(Play({"-"}, {}, written.standardOutput), "-", 44100, writer.samples);
      WriteBytes("song.wav", written.standardOutput);
    }
    ExpectPlayedExactly(Play({"song.wav"}), "song.wav", 44100, writer.samples);
  }
}

// plays picks which of two outcomes is checked: a full play at rateHz, or a refusal that never
// opens the capture.
struct RateCase {
  std::uint32_t rateHz;
  bool plays;
};

TEST_F(WavFilesTest, RatesTheDriverCannotTakeAreRefusedAndTheOthersPlay) {
  // The limits are tested from both sides: 0 and 65536 are refused, 65535, the largest 16-bit
  // number, plays. 96000 and 192000 are common rates beyond the limit.
  const RateCase cases[] = {{0, false},   {65536, false}, {96000, false}, {192000, false},
                            {8000, true}, {44100, true},  {48000, true},  {65535, true}};
  for (const RateCase& rate : cases) {
    SCOPED_TRACE(rate.rateHz);
    WriteBytes("song.wav", WavForm({WavChunk("fmt ", FormatBody({2, rate.rateHz, 16})),
                                    WavChunk("data", DATA)}));
    // A capture from an earlier play would make the check for its absence fail, so the result does
    // not depend on the order of the cases.
    std::filesystem::remove(PathOf("capture.wav"));
    const Playback playback = Play({"song.wav"});
    if (rate.plays) {
      ExpectPlayedExactly(playback, "song.wav", rate.rateHz);
      continue;
    }
    // The refusal comes after the opening and buffer lines and goes to standard output, and it
    // ends with status 1, not with the 2 of a wrong command line.
    EXPECT_EQ(playback.run.standardOutput,
              OpeningLines("song.wav") + DEFAULT_BUFFER_LINE +
                  "Error - file does not use a sample rate from 1 to 65535 Hz\n");
    EXPECT_EQ(playback.run.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(PathOf("capture.wav"))) << "nothing reaches the driver";
  }
}

TEST_F(WavFilesTest, AFormatWithNoDataIsRefused) {
  // The LIST has a body of one byte but claims 0xFFFFFFFF, so the samples behind it fall within
  // its claimed length. They have no data header of their own and must not be played as if they
  // had.
  WriteBytes("song.wav",
             WavForm({WavChunk("fmt ", FormatBody({})), WavChunk("LIST", "x", 0xFFFFFFFF), DATA}));
  const Playback playback = Play({"song.wav"});
  EXPECT_EQ(playback.run.standardOutput,
            OpeningLines("song.wav") + DEFAULT_BUFFER_LINE + "Error - file holds no sample data\n");
  EXPECT_EQ(playback.run.exitStatus, 1);
}

// Dash at the prompt too: the typed line and then the file come through one pipe.
TEST_F(WavFilesTest, ADashTypedAtThePromptReadsStandardInputBehindTheLine) {
  const std::string file = WavForm({WavChunk("fmt ", FormatBody({})), WavChunk("data", DATA)});
  // The newline ends the name, and the very next byte is the first of the file. Bytes read ahead
  // together with the typed line must reach the player, or the header would be cut.
  const Playback playback = Play({}, {}, "-\n" + file);
  EXPECT_EQ(playback.run.standardOutput,
            "Please enter file name: -\n" + OpeningLines("-") + DEFAULT_BUFFER_LINE + PLAYED);
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{}) << "no file named - is created";
}

// line is the complete text expected on standard error, its newline included.
struct RefusedCommand {
  std::vector<std::string> arguments;
  std::string line;
};

TEST_F(WavFilesTest, TypingSlipsOnTheCommandLineAreRefusedAndCreateNothing) {
  // Both files exist, so the a.wav b.wav row shows that two names are refused even when each could
  // be played alone; the x.wav y.wav rows cover names that do not exist.
  WriteSample("a.wav", DATA);
  WriteSample("b.wav", DATA);
  // Some rows fix less obvious choices: an option that stands alone names the other argument even
  // when that came first, "--" does not serve as a value for -d, and -odd.wav is reported whole. A
  // bad value for --pace or -o is reported under the name of its environment variable.
  const RefusedCommand cases[] = {
      {{"-V"}, "wavfeed: unknown option '-V' (see wavfeed --help)\n"},
      {{"--frobnicate"}, "wavfeed: unknown option '--frobnicate' (see wavfeed --help)\n"},
      {{"a.wav", "-q"}, "wavfeed: unknown option '-q' (see wavfeed --help)\n"},
      {{"x.wav", "y.wav"},
       "wavfeed: one file is played per run, and \"x.wav y.wav\" names none (see wavfeed "
       "--help)\n"},
      {{"a.wav", "b.wav"},
       "wavfeed: one file is played per run, and \"a.wav b.wav\" names none (see wavfeed "
       "--help)\n"},
      {{"-V", "--", "a.wav"}, "wavfeed: unknown option '-V' (see wavfeed --help)\n"},
      {{"--", "x.wav", "y.wav"},
       "wavfeed: one file is played per run, and \"x.wav y.wav\" names none (see wavfeed "
       "--help)\n"},
      {{"--help", "extra"},
       "wavfeed: --help takes no other argument, but 'extra' was given (see wavfeed --help)\n"},
      {{"a.wav", "--version"},
       "wavfeed: --version takes no other argument, but 'a.wav' was given (see wavfeed "
       "--help)\n"},
      {{"--list-devices", "-d", "sink"},
       "wavfeed: --list-devices takes no other argument, but '-d' was given (see wavfeed "
       "--help)\n"},
      {{"--help", "--", "a.wav"},
       "wavfeed: --help takes no other argument, but 'a.wav' was given (see wavfeed --help)\n"},
      {{"a.wav", "--pace"}, "wavfeed: option '--pace' needs a value (see wavfeed --help)\n"},
      {{"-d", "--", "a.wav"}, "wavfeed: option '-d' needs a value (see wavfeed --help)\n"},
      {{"--report", "--pace=lockstep", "-o", "null", "a.wav"},
       "wavfeed: option '--report' needs a value, but '--pace=lockstep' is an option; write a "
       "value that begins with - as --report=VALUE (see wavfeed --help)\n"},
      {{"-o", "-d", "a.wav"},
       "wavfeed: option '-o' needs a value, but '-d' is an option; write a value that begins "
       "with - as --output=VALUE (see wavfeed --help)\n"},
      {{"--no-driver=yes", "a.wav"},
       "wavfeed: option '--no-driver' takes no value (see wavfeed --help)\n"},
      {{"-odd.wav"}, "wavfeed: unknown option '-odd.wav' (see wavfeed --help)\n"},
      {{"--pace=fast", "a.wav"}, "wavfeed: WAVFEED_PACE is \"fast\": use realtime or lockstep\n"},
      {{"a.wav", "-o", "speaker"},
       "wavfeed: WAVFEED_OUTPUT is \"speaker\": use device, pipewire, pulse, alsa, null, or a path "
       "ending in .wav\n"},
  };
  for (const RefusedCommand& refused : cases) {
    SCOPED_TRACE(::testing::PrintToString(refused.arguments));
    const Playback playback = Play(refused.arguments);
    // Standard output must be empty as well: the refusal comes before any prompt or opening line.
    EXPECT_EQ(playback.run.exitStatus, 2);
    EXPECT_EQ(playback.run.standardError, refused.line);
    EXPECT_EQ(playback.run.standardOutput, "");
    // The program creates a file that is missing, so a slip taken for a name would leave a new
    // entry in this list.
    EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"a.wav", "b.wav"}));
  }
}

TEST_F(WavFilesTest, ANameOfSeveralWordsPlaysWhenTheFileExists) {
  WriteSample("my song.wav", DATA);
  // The words arrive as two arguments and are joined with one space to make the name of the file.
  ExpectPlayedExactly(Play({"my", "song.wav"}), "my song.wav", 44100);
  WriteSample("-odd.wav", DATA);
  // With ./ in front the argument no longer begins with a dash, so it is not read as an option,
  // and the opening lines show the name as it was given.
  ExpectPlayedExactly(Play({"./-odd.wav"}), "./-odd.wav", 44100);
}

struct EndedOptions {
  std::vector<std::string> arguments;
  std::string name;  // the file that plays
};

// "--" ends the options and is no part of the name; behind it, a name may begin with "-".
TEST_F(WavFilesTest, ADoubleDashEndsTheOptions) {
  WriteSample("-odd.wav", DATA);
  // This file really is named --help, so the row below can tell a name that plays from an option
  // that prints the usage.
  WriteSample("--help", DATA);
  WriteSample("my song.wav", DATA);
  // The marker may stand before, between or behind the words of a name. In each place it is
  // dropped and the rest is joined as usual.
  const EndedOptions cases[] = {
      {{"--", "-odd.wav"}, "-odd.wav"},          {{"--", "--help"}, "--help"},
      {{"--", "my", "song.wav"}, "my song.wav"}, {{"my", "--", "song.wav"}, "my song.wav"},
      {{"my song.wav", "--"}, "my song.wav"},
  };
  for (const EndedOptions& ended : cases) {
    SCOPED_TRACE(::testing::PrintToString(ended.arguments));
    ExpectPlayedExactly(Play(ended.arguments), ended.name, 44100);
  }
  const std::string file = WavForm({WavChunk("fmt ", FormatBody({})), WavChunk("data", DATA)});
  // The marker does not turn a dash into a file name: behind it, - still means standard input.
  ExpectPlayedExactly(Play({"--", "-"}, {}, file), "-", 44100);
  // The typed line is not searched for options, so a name that begins with a dash needs no marker
  // at the prompt.
  const Playback asked = Play({"--"}, {}, "-odd.wav\n");
  EXPECT_EQ(asked.run.standardOutput, "Please enter file name: -odd.wav\n" +
                                          OpeningLines("-odd.wav") + DEFAULT_BUFFER_LINE + PLAYED)
      << "-- alone names no file: the name is asked for";
  EXPECT_EQ(FilesLeft(), (std::vector<std::string>{"--help", "-odd.wav", "my song.wav"}));
  // The first list spells out its type because the loop takes the element type from it; the bare
  // braces of the second give the compiler nothing to go by.
  for (const auto& arguments : {std::vector<std::string>{"--help"}, {"--help", "--"}}) {
    const Playback usage = Play(arguments);
    EXPECT_EQ(usage.run.exitStatus, 0);
    EXPECT_TRUE(usage.run.standardOutput.starts_with("Usage: wavfeed [OPTION]... [--] [FILE]\n"))
        << usage.run.standardOutput;
    EXPECT_NE(usage.run.standardOutput.find("-- ends the options"), std::string::npos);
    EXPECT_NE(usage.run.standardOutput.find("\n      --list-devices  "), std::string::npos);
    std::istringstream lines(usage.run.standardOutput);
    // Every line of the usage has to fit a terminal of 80 columns, so a longer description of an
    // option must be wrapped.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80U) << line;
    }
  }
}

TEST_F(WavFilesTest, AMissingFileIsCreatedEmptyAndSaidSo) {
  // The mistyped ending is the case at hand: the empty file stays behind, so the message must name
  // it for the user to find. Status 5 tells this apart from the 2 of a refused command line.
  const Playback playback = Play({"song.wv"});
  EXPECT_EQ(playback.run.exitStatus, 5);
  EXPECT_EQ(playback.run.standardError,
            "wavfeed: \"song.wv\" did not exist: it was created empty\n");
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"song.wv"});
}

}  // namespace
}  // namespace wavfeed::testing
