// The ways a run ends before anything plays: names the open refuses, files that are missing,
// short or not two-channel 16-bit. Each is run as a user would run it, with a real file on disk.

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_support.h"

namespace wavfeed::testing {
namespace {

using tools::WavHeaderFields;

class RefusalTest : public ProgramTest {};

struct RefusedName {
  const char* name;
  int errorNumber;
};

// Names refused by the open itself: the report follows line 4, and nothing is created.
TEST_F(RefusalTest, NamesTheOpenRefusesCreateNothing) {
  const RefusedName cases[] = {
      {"a*.wav", 64}, {"b?.wav", 64}, {"scrn:", 54}, {"COM1:x", 54}, {"nodir/x.wav", 76},
  };
  for (const RefusedName& refused : cases) {
    SCOPED_TRACE(refused.name);
    const Playback playback = Play({refused.name});
    EXPECT_EQ(playback.run.standardOutput, OpeningLines(refused.name) + "\nError " +
                                               std::to_string(refused.errorNumber) +
                                               " at pgm-ctr: 20");
    EXPECT_EQ(playback.run.exitStatus, refused.errorNumber);
    EXPECT_TRUE(FilesLeft().empty());
  }
}

TEST_F(RefusalTest, EmptyTypedNameIsRefusedWithoutASecondPrompt) {
  const Playback playback = Play({}, {}, "\n");
  EXPECT_EQ(playback.run.standardOutput,
            "Please enter file name: \n" + OpeningLines("") + "\nError 64 at pgm-ctr: 20");
  EXPECT_EQ(playback.run.exitStatus, 64);
  EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(RefusalTest, MissingFileIsCreatedEmptyAndStopsAtTheHeader) {
  const Playback playback = Play({"x.wav"});
  EXPECT_EQ(playback.run.standardOutput,
            OpeningLines("x.wav") + DEFAULT_BUFFER_LINE + "\nError 5 at pgm-ctr: 51");
  EXPECT_EQ(playback.run.exitStatus, 5);
  ASSERT_EQ(FilesLeft(), std::vector<std::string>{"x.wav"});
  EXPECT_EQ(ReadWholeFile(PathOf("x.wav")), "");
}

TEST_F(RefusalTest, DirectoryIsRefusedAsAccessDenied) {
  std::filesystem::create_directory(PathOf("songs"));
  const Playback playback = Play({"songs"});
  EXPECT_EQ(playback.run.standardOutput, OpeningLines("songs") + "\nError 70 at pgm-ctr: 20");
  EXPECT_EQ(playback.run.exitStatus, 70);
}

// Run by an unprivileged user, whom the permissions bind (root reads every file).
TEST_F(RefusalTest, UnreadableFileIsRefusedAsAccessDenied) {
  WriteSample("locked.wav", NoisyData(100));
  ASSERT_EQ(chmod(PathOf("locked.wav").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);  // the driver's capture and report go here
  const FileSnapshot before = FileSnapshot::Of(PathOf("locked.wav"));
  const Playback playback = PlayUnder({"locked.wav"}, {}, {.unprivileged = true});
  EXPECT_EQ(playback.run.standardOutput, OpeningLines("locked.wav") + "\nError 70 at pgm-ctr: 20");
  EXPECT_EQ(playback.run.exitStatus, 70);
  EXPECT_EQ(FileSnapshot::Of(PathOf("locked.wav")), before);
}

struct ShortHeader {
  const char* label;
  std::string bytes;
  std::string lastLine;
  int exitStatus;
};

// Headers too short for a field stop with error 5 at that field's conversion; a 30-byte header
// already holds the channel count, so a mono one gets its message instead.
TEST_F(RefusalTest, ShortHeadersStopAtTheFieldTheyLack) {
  std::string thirtyStereo = tools::WavHeader({}, 0).substr(0, 30);
  std::string thirtyMono = tools::WavHeader({1, 44100, 16}, 0).substr(0, 30);
  const ShortHeader cases[] = {
      {"0 bytes", "", "\nError 5 at pgm-ctr: 51", 5},
      {"10 bytes", tools::WavHeader({}, 0).substr(0, 10), "\nError 5 at pgm-ctr: 51", 5},
      {"25 bytes", tools::WavHeader({}, 0).substr(0, 25), "\nError 5 at pgm-ctr: 51", 5},
      {"30 bytes, two channels", thirtyStereo, "\nError 5 at pgm-ctr: 55", 5},
      {"30 bytes, one channel", thirtyMono, "Error - file does not use two channels\n", 1},
  };
  for (const ShortHeader& header : cases) {
    SCOPED_TRACE(header.label);
    WriteBytes("short.wav", header.bytes);
    const FileSnapshot before = FileSnapshot::Of(PathOf("short.wav"));
    const Playback playback = Play({"short.wav"});
    EXPECT_EQ(playback.run.standardOutput,
              OpeningLines("short.wav") + DEFAULT_BUFFER_LINE + header.lastLine);
    EXPECT_EQ(playback.run.exitStatus, header.exitStatus);
    EXPECT_EQ(FileSnapshot::Of(PathOf("short.wav")), before);
  }
}

struct WrongFormat {
  const char* label;
  std::uint16_t channels;
  std::uint16_t bitsPerSample;
  const char* message;
};

TEST_F(RefusalTest, FilesThatAreNotTwoChannelSixteenBitGetTheirMessage) {
  const WrongFormat cases[] = {
      {"mono 16-bit", 1, 16, "Error - file does not use two channels"},
      {"stereo 8-bit", 2, 8, "Error - file does not use 16 bit samples"},
      {"mono 8-bit", 1, 8, "Error - file does not use two channels"},
      {"channel bytes 02 01", 0x0102, 16, "Error - file does not use two channels"},
      {"bits bytes 10 01", 2, 0x0110, "Error - file does not use 16 bit samples"},
  };
  for (const WrongFormat& format : cases) {
    SCOPED_TRACE(format.label);
    WriteSample("song.wav", NoisyData(CHUNK_BYTES), {format.channels, 44100, format.bitsPerSample});
    const FileSnapshot before = FileSnapshot::Of(PathOf("song.wav"));
    const Playback playback = Play({"song.wav"});
    EXPECT_EQ(playback.run.standardOutput,
              OpeningLines("song.wav") + DEFAULT_BUFFER_LINE + format.message + "\n");
    EXPECT_EQ(playback.run.exitStatus, 1);
    EXPECT_EQ(playback.capturedData, "") << "a refused file must not reach the driver";
    EXPECT_EQ(FileSnapshot::Of(PathOf("song.wav")), before);
  }
}

}  // namespace
}  // namespace wavfeed::testing
