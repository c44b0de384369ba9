// Whole plays through the stand-in driver capturing in lockstep: every data byte reaches the
// driver once, in order, and nothing but silence follows it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "e2e/e2e_support.h"

namespace wavfeed::testing {
namespace {

// The shared check uses EXPECT rather than ASSERT throughout, so it hands the playback back even
// after a mismatch and the calling test can still compare the printed lines and the driver's
// report.
class StreamingTest : public ProgramTest {
 protected:
  // Plays data as song.wav and checks the capture: the data, then only silence.
  Playback PlayAndCheckCapture(const std::string& data, Environment environment = {}) {
    WriteSample("song.wav", data);
    // Taken before the run and compared again at the end, so a play that alters its input file
    // fails the test.
    const FileSnapshot before = FileSnapshot::Of(PathOf("song.wav"));
    Playback playback = Play({"song.wav"}, std::move(environment));
    EXPECT_EQ(playback.run.exitStatus, 0) << playback.run.standardError;
    // At least the data's size, not exactly it, because silence may pad the capture after the last
    // data byte.
    EXPECT_GE(playback.capturedData.size(), data.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary sample. compare
    // also accepts a capture shorter than the data and then reports it as different.
    EXPECT_TRUE(playback.capturedData.compare(0, data.size(), data) == 0)
        << "the capture must begin with exactly the file's data";
    // A short capture does not stop the test at the size check above, and substr throws when its
    // start lies past the end. The min turns that case into an empty tail.
    EXPECT_TRUE(IsSilence(
        playback.capturedData.substr(std::min(data.size(), playback.capturedData.size()))))
        << "only silence may follow the data";
    EXPECT_EQ(FileSnapshot::Of(PathOf("song.wav")), before);
    return playback;
  }
};

struct DataLength {
  const char* label;
  std::size_t dataBytes;
  const char* digits;
};

TEST_F(StreamingTest, EveryDataBytePlaysOnceInOrder) {
  // One digit is expected for each chunk begun after the second, alternating from 1. 2.5 chunks
  // begin three and give "1"; 6 chunks and 4 bytes begin seven and give the five digits "12121";
  // up to two chunks give none.
  const DataLength cases[] = {
      {"header only", 0, ""},
      {"1.5 chunks", CHUNK_BYTES * 3 / 2, ""},
      {"2.5 chunks", CHUNK_BYTES * 5 / 2, "1"},
      {"3 chunks", CHUNK_BYTES * 3, "1"},
      {"6 chunks and 4 bytes", CHUNK_BYTES * 6 + 4, "12121"},
  };
  for (const DataLength& length : cases) {
    SCOPED_TRACE(length.label);
    const Playback playback = PlayAndCheckCapture(NoisyData(length.dataBytes));
    // The whole output is compared, so a digit too many, or a line break after the last one, fails
    // as well.
    EXPECT_EQ(playback.run.standardOutput, OpeningLines("song.wav") + DEFAULT_BUFFER_LINE +
                                               "Next buffer numbers: " + length.digits);
    EXPECT_EQ(ReportNumber(playback.report, "underruns"), 0);
  }
}

TEST_F(StreamingTest, NameTypedAtThePromptPlays) {
  WriteSample("typed.wav", NoisyData(CHUNK_BYTES * 3));
  // The blanks before the name and everything from the comma on must be dropped: the opening lines
  // name typed.wav alone. In the expected echo, the first of the three blanks belongs to the
  // prompt and the other two to the typed line.
  const Playback playback = Play({}, {}, "  typed.wav, ignored\n");
  EXPECT_EQ(playback.run.standardOutput, "Please enter file name:   typed.wav, ignored\n" +
                                             OpeningLines("typed.wav") + DEFAULT_BUFFER_LINE +
                                             "Next buffer numbers: 1");
  EXPECT_EQ(playback.run.exitStatus, 0);
}

TEST_F(StreamingTest, LargestWorkingBuffersStreamInChunksOf32736Bytes) {
  // 07FE counts 16-byte paragraphs per buffer: 7FE0 hex is 32736 bytes, and the second buffer
  // starts at segment 9000 + 07FE = 97FE. Four chunks and 100 bytes begin five chunks, hence three
  // digits.
  const Playback playback =
      PlayAndCheckCapture(NoisyData(32736 * 4 + 100), {{"WAVFEED_BUFFERS", "9000:07FE"}});
  EXPECT_EQ(playback.run.standardOutput, OpeningLines("song.wav") +
                                             "Buffer1: 9000 Buffer2: 97FE Buffersize: 7FE0\n"
                                             "Next buffer numbers: 121");
  EXPECT_EQ(ReportNumber(playback.report, "bufferBytes"), 32736);
}

struct UnplayableGeometry {
  const char* buffers;
  const char* bufferLine;
  const char* report;
  int exitStatus;
};

TEST_F(StreamingTest, BufferSizesTheReadCannotTakeStopAtTheFirstDataRead) {
  // One paragraph above the largest working size, 7FF0 hex or 32752 bytes, already fails with
  // error 15, as does 8000. 1000 paragraphs make 10000 hex bytes, which wraps to 0 in 16 bits and
  // gives error 5 instead. The exit status repeats the error number.
  const UnplayableGeometry cases[] = {
      {"9000:07FF", "Buffer1: 9000 Buffer2: 97FF Buffersize: 7FF0\n", "Error 15 at pgm-ctr: 60",
       15},
      {"9000:0800", "Buffer1: 9000 Buffer2: 9800 Buffersize: 8000\n", "Error 15 at pgm-ctr: 60",
       15},
      {"9000:1000", "Buffer1: 9000 Buffer2: A000 Buffersize: 0\n", "Error 5 at pgm-ctr: 60", 5},
  };
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  for (const UnplayableGeometry& geometry : cases) {
    SCOPED_TRACE(geometry.buffers);
    const Playback playback = Play({"song.wav"}, {{"WAVFEED_BUFFERS", geometry.buffers}});
    EXPECT_EQ(playback.run.standardOutput, OpeningLines("song.wav") + geometry.bufferLine +
                                               "Next buffer numbers: \n" + geometry.report);
    EXPECT_EQ(playback.run.exitStatus, geometry.exitStatus);
    // Empty means not even silence was captured.
    EXPECT_EQ(playback.capturedData, "") << "the driver must not have been started";
  }
}

TEST_F(StreamingTest, NoDriverStopsAtTheFirstDataReadInsteadOfSpinning) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  // Without a driver both segments and the size read as 0, and the run ends with the same error 5
  // as the size that wraps to 0 above.
  const Playback playback = Play({"song.wav"}, {{"WAVFEED_DRIVER", "none"}});
  EXPECT_EQ(playback.run.standardOutput, OpeningLines("song.wav") +
                                             "Buffer1: 0 Buffer2: 0 Buffersize: 0\n"
                                             "Next buffer numbers: \nError 5 at pgm-ctr: 60");
  EXPECT_EQ(playback.run.exitStatus, 5);
}

struct StatusPlacement {
  const char* status;
  const char* ending;  // what follows line 3
  int exitStatus;
};

// The buffer-number byte lies 11 bytes into the block, within the block's own segment.
TEST_F(StreamingTest, StatusBlockIsReadWithinItsOwnSegment) {
  // FFF5 plus 11 is 10000 hex, which wraps to offset 0 of the same segment, and the number is
  // still read. FFF4 and FFF2 put the byte at FFFF and FFFD, and those runs must stop with error
  // 5.
  const StatusPlacement cases[] = {
      {"0D00:8000", "First buffer number:  7 \n", 0},
      {"0D00:FFF5", "First buffer number:  7 \n", 0},
      {"0D00:FFF2", "\nError 5 at pgm-ctr: 11", 5},
      {"0D00:FFF4", "\nError 5 at pgm-ctr: 11", 5},
  };
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  for (const StatusPlacement& placement : cases) {
    SCOPED_TRACE(placement.status);
    // 7 is neither of the two buffer numbers, 1 and 2, so seeing it printed shows that the byte
    // came from the placed block.
    const Playback playback =
        Play({"song.wav"}, {{"WAVFEED_STATUS", placement.status}, {"WAVFEED_FIRST", "7"}});
    // Only the beginning is compared, since a run that reads the number goes on to print its
    // buffer lines.
    EXPECT_TRUE(playback.run.standardOutput.starts_with(std::string("\nPlaying file: song.wav\n") +
                                                        placement.ending))
        << playback.run.standardOutput;
    EXPECT_EQ(playback.run.exitStatus, placement.exitStatus);
  }
}

// With the handshake value 1 the driver's first change (to 1) is no change to the program:
// the first number it sees is 2, and the numbers run on from there.
TEST_F(StreamingTest, FirstBufferNumberOneMissesTheFirstChange) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 5));
  // Five chunks still give three digits, so the missed change turns "121" into "212" without
  // losing a refill.
  const Playback playback = Play({"song.wav"}, {{"WAVFEED_FIRST", "1"}});
  EXPECT_EQ(playback.run.standardOutput,
            OpeningLines("song.wav", 1) + DEFAULT_BUFFER_LINE + "Next buffer numbers: 212");
  EXPECT_EQ(playback.run.exitStatus, 0);
}

TEST_F(StreamingTest, RatesFrom32768UpReachTheDriverAsTheirPattern) {
  // 40000 is 9C40 hex, which a signed 16-bit number holds as -25536; the report must show the rate
  // as 40000.
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3), {2, 40000, 16});
  const Playback playback = Play({"song.wav"});
  EXPECT_EQ(playback.run.exitStatus, 0);
  EXPECT_EQ(ReportNumber(playback.report, "rateHz"), 40000);
}

TEST_F(StreamingTest, HeaderIdentifiersAreNotExamined) {
  std::string header = tools::WavHeader({}, 0);
  // Four bytes replace four here and at offset 8, so the header fields behind them keep their
  // places.
  header.replace(0, 4, "JUNK");
  header.replace(8, 4, "OTHR");
  WriteBytes("song.wav", header + NoisyData(CHUNK_BYTES * 3));
  const Playback playback = Play({"song.wav"});
  EXPECT_EQ(playback.run.exitStatus, 0);
  EXPECT_TRUE(playback.run.standardOutput.ends_with("Next buffer numbers: 1"));
}

struct OptionForm {
  const char* label;
  Environment variables;               // the settings as variables
  std::vector<std::string> arguments;  // the same as options, with song.wav among them
  const char* made;                    // a file the run makes, compared too; "" for none
};

// Each option plays as its variable does, wherever it stands, and wins over the variable (the
// runs here have WAVFEED_OUTPUT, WAVFEED_PACE and WAVFEED_REPORT set: see PlayUnder).
TEST_F(StreamingTest, EverySettingGivenAsItsOptionPlaysAsItsVariable) {
  const std::string other = PathOf("other.wav");
  const std::string report = PathOf("other.json");
  const OptionForm cases[] = {
      {"output", {{"WAVFEED_OUTPUT", other}}, {"-o", other, "song.wav"}, "other.wav"},
      {"output glued", {{"WAVFEED_OUTPUT", other}}, {"song.wav", "--output=" + other}, "other.wav"},
      {"output apart", {{"WAVFEED_OUTPUT", other}}, {"--output", other, "song.wav"}, "other.wav"},
      // To no one, so that a late refill under load changes nothing that is compared.
      {"pace",
       {{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_PACE", "realtime"}},
       {"--output=null", "--pace", "realtime", "song.wav"},
       ""},
      {"buffers", {{"WAVFEED_BUFFERS", "9000:07FE"}}, {"--buffers=9000:07FE", "song.wav"}, ""},
      {"status and first",
       {{"WAVFEED_STATUS", "0D00:8000"}, {"WAVFEED_FIRST", "7"}},
       {"--status=0D00:8000", "song.wav", "--first", "7"},
       ""},
      {"no driver", {{"WAVFEED_DRIVER", "none"}}, {"--no-driver", "song.wav"}, ""},
      {"report", {{"WAVFEED_REPORT", report}}, {"--report", report, "song.wav"}, "other.json"},
      {"the last of two", {{"WAVFEED_FIRST", "9"}}, {"--first=3", "--first=9", "song.wav"}, ""},
      {"before --", {{"WAVFEED_FIRST", "9"}}, {"--first=9", "--", "song.wav"}, ""},
  };
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  for (const OptionForm& form : cases) {
    SCOPED_TRACE(form.label);
    std::filesystem::remove(PathOf("capture.wav"));
    const Playback byVariable = Play({"song.wav"}, form.variables);
    const std::string madeByVariable = *form.made != '\0' ? ReadWholeFile(PathOf(form.made)) : "";
    std::filesystem::remove(PathOf("capture.wav"));
    std::filesystem::remove(other);
    const Playback byOption = Play(form.arguments);
    EXPECT_EQ(byOption.run.exitStatus, byVariable.run.exitStatus) << byOption.run.standardError;
    EXPECT_EQ(byOption.run.standardError, byVariable.run.standardError);
    EXPECT_EQ(byOption.run.standardOutput, byVariable.run.standardOutput);
    EXPECT_TRUE(byOption.capturedData == byVariable.capturedData) << "the captures differ";
    EXPECT_EQ(ReportValue(byOption.report, "pace"), ReportValue(byVariable.report, "pace"));
    EXPECT_EQ(ReportValue(byOption.report, "output"), ReportValue(byVariable.report, "output"));
    if (*form.made != '\0') {
      const std::string madeByOption = ReadWholeFile(PathOf(form.made));
      EXPECT_FALSE(madeByOption.empty()) << form.made << " was not made";
      if (std::string(form.made).ends_with(".wav")) {
        EXPECT_TRUE(madeByOption == madeByVariable) << "the captures differ";
      } else {
        EXPECT_EQ(ReportValue(madeByOption, "bufferBytes"),
                  ReportValue(madeByVariable, "bufferBytes"));
      }
    }
    std::filesystem::remove(other);
    std::filesystem::remove(report);
  }
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"song.wav"});
}

// A capture that cannot be written ends the run within a buffer with status 3 and one line: a
// full disk (/dev/full, reached through a name ending in .wav), and a FIFO whose reader leaves
// after the header and a little data, which must not kill the program by SIGPIPE.
TEST_F(StreamingTest, ACaptureThatCannotBeWrittenEndsTheRunWithStatus3) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 40));
  std::filesystem::create_symlink("/dev/full", PathOf("full.wav"));
  const Playback full = Play({"song.wav"}, {{"WAVFEED_OUTPUT", PathOf("full.wav")}});
  EXPECT_EQ(full.run.exitStatus, 3) << full.run.standardError;
  EXPECT_TRUE(full.run.standardError.ends_with("wavfeed: capture to " + PathOf("full.wav") +
                                               " failed: No space left on device\n"))
      << full.run.standardError;

  const std::string fifo = PathOf("fifo.wav");
  // Checked before the thread starts: a failed ASSERT returns from the test, and destroying a
  // thread that has not been joined would end the whole test program.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received(44 + 1000, '\0');
  // The reader needs its own thread because opening a FIFO for reading waits for a writer, while
  // Play waits for the program to finish.
  std::thread reader([&] {
    const int descriptor = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    std::size_t got = 0;
    // A read from a FIFO may return fewer bytes than asked for, so the loop collects until the
    // header and 1000 data bytes are in. End of file or an error leaves the rest as zero bytes.
    while (got < received.size()) {
      const ssize_t count = read(descriptor, received.data() + got, received.size() - got);
      if (count <= 0) {
        break;
      }
      got += static_cast<std::size_t>(count);
    }
    // With its only reader gone, the program's next write to the FIFO fails with a broken pipe.
    close(descriptor);
  });
  const Playback left = Play({"song.wav"}, {{"WAVFEED_OUTPUT", fifo}});
  // received belongs to the thread until this join; only then may it be examined.
  reader.join();
  EXPECT_EQ(left.run.terminatingSignal, 0) << "SIGPIPE killed the program";
  EXPECT_EQ(left.run.exitStatus, 3) << left.run.standardError;
  EXPECT_TRUE(
      left.run.standardError.ends_with("wavfeed: capture to " + fifo + " failed: Broken pipe\n"))
      << left.run.standardError;
  EXPECT_EQ(received.substr(0, 4), "RIFF");
}

struct FullDisk {
  const char* label;
  const char* pace;
  std::uint64_t fileSizeLimitBytes;  // where the disk is full
};

// A capture file onto a full disk (a file size limit cuts the writes where the disk would) is
// told in one line, whether the disk took nothing, part of the header or some buffers, at the
// real pace (each buffer written as it plays) and in lockstep (written at the end).
TEST_F(StreamingTest, ACaptureOntoAFullDiskIsToldOnce) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 6));
  const FullDisk cases[] = {
      {"nothing fits, at the real pace", "realtime", 0},
      {"the header cut, at the real pace", "realtime", 20},
      {"two buffers fit, at the real pace", "realtime", 44 + 2 * CHUNK_BYTES},
      {"nothing fits, in lockstep", "lockstep", 0},
      {"two buffers fit, in lockstep", "lockstep", 44 + 2 * CHUNK_BYTES},
  };
  for (const FullDisk& disk : cases) {
    SCOPED_TRACE(disk.label);
    std::filesystem::remove(PathOf("capture.wav"));
    // The report goes to a device, which no file size limit binds.
    const Playback playback =
        PlayUnder({"song.wav"}, {{"WAVFEED_PACE", disk.pace}, {"WAVFEED_REPORT", "/dev/null"}},
                  {.fileSizeLimitBytes = disk.fileSizeLimitBytes});
    EXPECT_EQ(playback.run.exitStatus, 3);
    EXPECT_EQ(playback.run.standardError,
              "wavfeed: capture to " + PathOf("capture.wav") + " failed: File too large\n");
  }
}

}  // namespace
}  // namespace wavfeed::testing
