// The open, read and end-of-file services on real files in a fresh folder.

#include "runtime/files/sample_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "runtime/files/sample_files_test_support.h"
#include "support/unprivileged_user.h"

namespace wavfeed::testing {
namespace {

struct RefusedOpen {
  const char* label;
  std::string name;
  bool numberInUse;  // file number 1 already holds "open.wav"
  int errorNumber;
};

// The open's own checks run in their order before anything reaches the system: nothing is
// opened or created, and a file already open stays open.
TEST_F(SampleFilesTest, OpenChecksRefuseInTheirOrder) {
  // The rows with two faults fix the order of the checks: an empty name with the number in use
  // gives 64, so the name comes before the number, and "SCRN:" with the number in use gives 55, so
  // the number comes before the device names. The explicit length 6 keeps the bytes after the 0
  // byte, which a plain literal would cut to "x".
  const RefusedOpen cases[] = {
      {"empty", "", false, 64},
      {"asterisk", "a*.wav", false, 64},
      {"question mark", "b?.wav", false, 64},
      {"0 byte", std::string("x\0.wav", 6), false, 64},
      {"empty, number in use", "", true, 64},
      {"number in use", "other.wav", true, 55},
      {"device name, number in use", "SCRN:", true, 55},
      {"SCRN: in lower case", "scrn:", false, 54},
      {"name that begins with COM1:", "COM1:x", false, 54},
      {"NULL:", "NULL:", false, 54},
      {"KYBD:", "Kybd:", false, 54},
      {"CONS:", "cons:", false, 54},
      {"LPT1:", "LPT1:", false, 54},
      {"LPT3:", "lpt3:song.wav", false, 54},
      {"COM4:", "com4:", false, 54},
  };
  for (const RefusedOpen& refused : cases) {
    SCOPED_TRACE(refused.label);
    // The row before may have left "open.wav" open. With the number still taken, the set-up's own
    // open would fail and the device rows would give 55 instead of 54.
    files.CloseAll();
    if (refused.numberInUse) {
      WriteFile("open.wav", "RIFF");
      files.OpenBinary("open.wav", SAMPLE);
    }
    const std::set<std::string> filesBefore = FilesLeft();
    // Taken after the set-up, which makes system calls of its own, so that any difference comes
    // from the refused open.
    const std::size_t callsBefore = fileSystem.calls().size();

    EXPECT_EQ(OpenError(refused.name), refused.errorNumber);
    EXPECT_EQ(fileSystem.calls().size(), callsBefore) << "the refused name reached the system";
    EXPECT_EQ(FilesLeft(), filesBefore);
    if (refused.numberInUse) {
      // The bytes come from the start of the file, so the refused open neither closed it nor moved
      // its position.
      EXPECT_EQ(files.ReadBytes(SAMPLE, 4), "RIFF");
    }
  }
}

TEST_F(SampleFilesTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  // Each name misses the refused ones by one thing: COM5 and LPT4 lie past the numbers refused
  // above, COM1 lacks the colon, and xSCRN: does not begin with the device name.
  for (const char* name : {"COM5:", "COM1", "LPT4:", "xSCRN:"}) {
    SCOPED_TRACE(name);
    files.CloseAll();
    EXPECT_EQ(OpenError(name), std::nullopt);
    EXPECT_TRUE(FilesLeft().contains(name));
  }
}

// A long name is never cut short into another file's name.
TEST_F(SampleFilesTest, LongNamesAreUsedWhole) {
  const std::string longFolder(200, 'd');
  std::filesystem::create_directory(folder / longFolder);
  // The path is 401 characters long, while each of its two parts stays under the 255 bytes that
  // Linux file systems usually allow for one name.
  const std::string longPath = longFolder + "/" + std::string(200, 'f');
  EXPECT_EQ(OpenError(longPath), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(folder / longPath));
  files.CloseAll();
  // Both names end in 64, but by different ways: the asterisk is refused by the open's own check,
  // while the plain name passes that check and fails in the system.
  EXPECT_EQ(OpenError(std::string(300, 'a') + "*"), 64);
  EXPECT_EQ(OpenError(std::string(300, 'a')), 64) << "the system's limit on a name is a bad name";
}

TEST_F(SampleFilesTest, NameIsUsedWithItsCaseAsGiven) {
  WriteFile("Song.wav", "upper");
  files.OpenBinary("Song.wav", SAMPLE);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 5), "upper");
  files.CloseAll();

  // Nothing has this lower-case name yet, so the open creates it. The empty read and the two names
  // in the folder show that "Song.wav" was not taken for it.
  files.OpenBinary("song.wav", SAMPLE);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 5), "");
  EXPECT_EQ(FilesLeft(), (std::set<std::string>{"Song.wav", "song.wav"}));
}

TEST_F(SampleFilesTest, MissingFileIsCreatedEmptyAndReadsAsEnded) {
  EXPECT_EQ(OpenError("x.wav"), std::nullopt);
  ASSERT_EQ(FilesLeft(), std::set<std::string>{"x.wav"});
  EXPECT_EQ(std::filesystem::file_size(folder / "x.wav"), 0u);
  // The file is empty, yet the answer is still 0: the end is learned from a read that comes back
  // short, not from the file's size.
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), "");
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
}

TEST_F(SampleFilesTest, MissingFolderOnTheWayGives76AndCreatesNothing) {
  WriteFile("plain.wav", "x");
  // The second name leads through a regular file, which the system reports with another error than
  // a missing folder; both must end in 76.
  for (const char* name : {"nodir/x.wav", "plain.wav/x.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenError(name), 76);
    EXPECT_EQ(FilesLeft(), std::set<std::string>{"plain.wav"});
  }
}

TEST_F(SampleFilesTest, DirectoryIsRefusedAsAccessDenied) {
  std::filesystem::create_directory(folder / "songs");
  // Linux lets a directory be opened for reading, so the refusal comes when a handle already
  // exists and has to be closed again.
  EXPECT_EQ(OpenError("songs"), 70);
  EXPECT_EQ(ErrorOf([&] { files.ReadBytes(SAMPLE, 1); }), 52) << "nothing stays open";
  EXPECT_EQ(fileSystem.CountOf("Close"), 1u) << "the directory's handle is released";
}

TEST_F(SampleFilesTest, FileWithoutPermissionIsRefusedAsAccessDenied) {
  WriteFile("locked.wav", "RIFF");
  WriteFile("write-only.wav", "RIFF");
  ASSERT_EQ(chmod((folder / "locked.wav").c_str(), 0), 0);
  ASSERT_EQ(chmod((folder / "write-only.wav").c_str(), 0200), 0);
  // Other users must be able to pass through the folder. Otherwise the open would be denied there,
  // and 70 would say nothing about the modes of the files.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  for (const char* name : {"locked.wav", "write-only.wav"}) {
    SCOPED_TRACE(name);
    const FileSnapshot before = FileSnapshot::Of(folder / name);
    // A privileged user is let past file modes, hence the switch of user. An open that succeeds
    // becomes 0 and so fails the comparison with 70.
    EXPECT_EQ(AsUnprivilegedUser([&] { return OpenError(name).value_or(0); }), 70);
    EXPECT_EQ(FileSnapshot::Of(folder / name), before);
  }
}

TEST_F(SampleFilesTest, ReadOnlyFileOpensAndReads) {
  WriteFile("kept.wav", "RIFF....WAVE");
  // Mode 0444 lets nobody write, so for an ordinary user an open that asked for write access as
  // well would be refused.
  ASSERT_EQ(chmod((folder / "kept.wav").c_str(), 0444), 0);
  EXPECT_EQ(OpenError("kept.wav"), std::nullopt);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), "RIFF....WAVE");
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
}

// The file last opened is the one played, known by what it is, not by its name: every name that
// leads to it is it, after its close too; other files, names of nothing, and every name before
// any open are not.
TEST_F(SampleFilesTest, TheLastOpenedFileIsPlayedAndKnownByEveryNameThatLeadsToIt) {
  WriteFile("song.wav", "RIFF....WAVE");
  // Holds the same bytes as song.wav, so a comparison by content would wrongly take it for the
  // played file.
  WriteFile("other.wav", "RIFF....WAVE");
  EXPECT_FALSE(playedFile.IsNamedBy("song.wav")) << "nothing opened yet";
  EXPECT_EQ(playedFile.Name(), std::nullopt);
  ASSERT_EQ(link((folder / "song.wav").c_str(), (folder / "hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("song.wav", (folder / "soft.wav").c_str()), 0);
  EXPECT_EQ(OpenError("song.wav"), std::nullopt);
  files.CloseAll();
  // CloseAll leaves the played file known, under the name that was given to the open.
  EXPECT_EQ(playedFile.Name(), "song.wav");
  const struct {
    const char* path;
    bool isIt;
  } cases[] = {{"song.wav", true}, {"./song.wav", true}, {"hard.wav", true},
               {"soft.wav", true}, {"other.wav", false}, {"missing.wav", false}};
  for (const auto& named : cases) {
    EXPECT_EQ(playedFile.IsNamedBy(named.path), named.isIt) << named.path;
  }
}

TEST_F(SampleFilesTest, FileIsUnchangedByOpenReadsAndClose) {
  WriteFile("song.wav", PatternBytes(5000));
  const FileSnapshot before = FileSnapshot::Of(folder / "song.wav");
  files.OpenBinary("song.wav", SAMPLE);
  // The 5000 bytes take four reads of 1024 and a fifth that delivers 904; being short, it turns
  // the answer to -1 and ends the loop.
  while (files.AtEndOfFile(SAMPLE) == 0) {
    files.ReadBytes(SAMPLE, 1024);
  }
  files.CloseAll();
  EXPECT_EQ(FileSnapshot::Of(folder / "song.wav"), before);
}

// One read: the bytes asked for, the bytes that must come, and the end-of-file answer right after
// it, 0 or, once the end is met, -1.
struct ReadStep {
  std::uint16_t count;
  std::size_t deliveredBytes;
  std::int16_t atEnd;
};

struct ReadSequence {
  const char* label;
  std::size_t fileBytes;
  std::vector<ReadStep> steps;
};

// Each read gives the next bytes of the file; the end-of-file answer follows the last read only.
TEST_F(SampleFilesTest, ReadsAndEndOfFileAnswers) {
  // The answer is -1 only after a read that gave less than it was asked for. Of 200 bytes, the
  // second read of 100 is met in full and still answers 0; the third gets nothing and answers -1.
  // A count of 0 is met in full too, so it sets the answer back to 0 even when the file has ended.
  const ReadSequence sequences[] = {
      {"10-byte file", 10, {{44, 10, -1}, {44, 0, -1}}},
      {"exactly two chunks", 200, {{100, 100, 0}, {100, 100, 0}, {100, 0, -1}}},
      {"count 0 after a short read", 10, {{44, 10, -1}, {0, 0, 0}, {44, 0, -1}}},
      {"count 0 at the start", 10, {{0, 0, 0}, {10, 10, 0}}},
      {"the longest chunk", 40000, {{32750, 32750, 0}, {32750, 7250, -1}}},
  };
  for (const ReadSequence& sequence : sequences) {
    SCOPED_TRACE(sequence.label);
    files.CloseAll();
    const std::string data = PatternBytes(sequence.fileBytes);
    WriteFile("song.wav", data);
    files.OpenBinary("song.wav", SAMPLE);
    // A fresh open starts at 0, even where the sequence before ended on -1 under the same number.
    EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);

    std::size_t position = 0;
    for (const ReadStep& step : sequence.steps) {
      SCOPED_TRACE("count " + std::to_string(step.count));
      // At the end of the data, position equals its size; substr accepts that and gives the empty
      // string a spent file must deliver.
      EXPECT_EQ(files.ReadBytes(SAMPLE, step.count), data.substr(position, step.deliveredBytes));
      EXPECT_EQ(files.AtEndOfFile(SAMPLE), step.atEnd);
      position += step.deliveredBytes;
    }
  }
}

TEST_F(SampleFilesTest, DiskFileCostsOneSystemReadPerChunk) {
  WriteFile("song.wav", PatternBytes(100));
  files.OpenBinary("song.wav", SAMPLE);
  files.ReadBytes(SAMPLE, 44);
  files.ReadBytes(SAMPLE, 44);
  files.ReadBytes(SAMPLE, 44);
  // Counts the calls that asked for all 44 bytes: two are met in full, and the third finds 100 -
  // 88 = 12 left.
  EXPECT_EQ(fileSystem.CountOf("Read 44"), 3u);
}

// Counts above the longest string, negative ones as the Player holds them included, read
// nothing and leave the end-of-file answer as it was.
TEST_F(SampleFilesTest, CountsAboveTheLongestStringGive15AndReadNothing) {
  WriteFile("song.wav", PatternBytes(10));
  files.OpenBinary("song.wav", SAMPLE);
  // 32751 is the first count past the longest chunk of 32750; as signed 16-bit values the other
  // two are -32768 and -1.
  for (const std::uint16_t count : {32751, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(ReadError(count), 15);
    EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  }
  EXPECT_EQ(fileSystem.CountOf("Read 32751") + fileSystem.CountOf("Read 32768"), 0u);
  // All ten bytes still come, so the refused counts did not move the position.
  EXPECT_EQ(files.ReadBytes(SAMPLE, 10), PatternBytes(10));
}

TEST_F(SampleFilesTest, NoFileUnderTheNumberGives52) {
  EXPECT_EQ(ReadError(10), 52);
  EXPECT_EQ(ErrorOf([&] { files.AtEndOfFile(SAMPLE); }), 52);

  WriteFile("song.wav", "data");
  files.OpenBinary("song.wav", SAMPLE);
  // A file open under another number does not help: number 2 has none of its own.
  EXPECT_EQ(ErrorOf([&] { files.ReadBytes(2, 10); }), 52);
  EXPECT_EQ(ErrorOf([&] { files.AtEndOfFile(2); }), 52);

  files.CloseAll();
  EXPECT_EQ(ReadError(10), 52);
  EXPECT_EQ(ErrorOf([&] { files.AtEndOfFile(SAMPLE); }), 52);
}

TEST_F(SampleFilesTest, EachFileNumberHasItsOwnFile) {
  WriteFile("one.wav", "first");
  WriteFile("two.wav", "second");
  files.OpenBinary("one.wav", 1);
  files.OpenBinary("two.wav", 2);
  // Position and end-of-file answer belong to the number. Number 2 is asked for exactly its 6
  // bytes and stays at 0, while number 1 delivers 5 of 10 and answers -1.
  EXPECT_EQ(files.ReadBytes(2, 6), "second");
  EXPECT_EQ(files.ReadBytes(1, 10), "first");
  EXPECT_EQ(files.AtEndOfFile(1), -1);
  EXPECT_EQ(files.AtEndOfFile(2), 0);
}

TEST_F(SampleFilesTest, CloseAllClosesEveryFileAndIgnoresFailures) {
  WriteFile("song.wav", "data");
  files.OpenBinary("song.wav", 1);
  // The same file may be open under two numbers, each with its own handle, hence the two closes
  // counted below.
  files.OpenBinary("song.wav", 2);
  fileSystem.FailCloses(EIO);
  // A failing close must neither throw out of here nor keep the second file from being closed.
  files.CloseAll();
  EXPECT_EQ(fileSystem.CountOf("Close"), 2u);
  EXPECT_EQ(OpenError("song.wav"), std::nullopt) << "the number is free again";
}

// A character device reads as a device: whole chunks, and the end once a read comes back short.
TEST_F(SampleFilesTest, CharacterDeviceReadsToTheEndOfItsInput) {
  files.OpenBinary("/dev/null", SAMPLE);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), "");
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);

  files.CloseAll();
  files.OpenBinary("/dev/zero", SAMPLE);
  // The device never runs out, so even the longest chunk is met in full and the answer stays 0.
  EXPECT_EQ(files.ReadBytes(SAMPLE, 32750), std::string(32750, '\0'));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
}

// Adds a FIFO named "pipe" to the fresh folder and a thread that writes into it, since opening a
// FIFO for writing blocks until a reader opens it.
class FifoTest : public SampleFilesTest {
 protected:
  // The check is not fatal because GoogleTest's ASSERT macros cannot be used in a constructor.
  FifoTest() { EXPECT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0); }
  ~FifoTest() override {
    // Destroying a std::thread that is still joinable terminates the program, so the writer is
    // joined first.
    if (writer_.joinable()) {
      writer_.join();
    }
  }

  // A writer that opens the FIFO, writes data in pieces of pieceBytes and closes it. The open
  // of the program's side waits for it.
  void StartWriter(const std::string& data, std::size_t pieceBytes) {
    // The path and the data are captured by copy, because the thread may run on after StartWriter
    // has returned.
    writer_ = std::thread([path = folder / "pipe", data, pieceBytes] {
      const int handle = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t at = 0; handle >= 0 && at < data.size(); at += pieceBytes) {
        // substr shortens the last piece to what is left: 4000 bytes in pieces of 7 make 571 whole
        // ones and one of 3.
        const std::string piece = data.substr(at, pieceBytes);
        if (write(handle, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
          break;
        }
      }
      close(handle);
    });
  }

 private:
  std::thread writer_;
};

TEST_F(FifoTest, FifoPlaysWhatItsWriterSendsAndEndsWhenItCloses) {
  const std::string data = PatternBytes(100);
  StartWriter(data, 100);
  files.OpenBinary("pipe", SAMPLE);
  EXPECT_EQ(fileSystem.CountOf("OpenWithoutWaiting"), 1u);
  EXPECT_EQ(fileSystem.CountOf("Open"), 0u) << "a writer of its own never sees the end";
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(0, 44));
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(44, 44));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  // Two whole chunks took 88 of the 100 bytes. This read gets the last 12 and, with the writer
  // gone, ends short, which turns the answer to -1.
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(88));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), "");
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
}

TEST_F(FifoTest, FifoWrittenInSmallPiecesStillGivesWholeChunks) {
  const std::string data = PatternBytes(4000);
  StartWriter(data, 7);
  files.OpenBinary("pipe", SAMPLE);
  // Four reads of 1000 use up the 4000 bytes exactly, so each answers 0 and only the empty fifth
  // answers -1. A read that handed on a single piece as it came would deliver 7 bytes and look
  // like the end.
  for (std::size_t at = 0; at < 4000; at += 1000) {
    EXPECT_EQ(files.ReadBytes(SAMPLE, 1000), data.substr(at, 1000));
    EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  }
  EXPECT_EQ(files.ReadBytes(SAMPLE, 1000), "");
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
}

// What `wavfeed /dev/stdin` meets when its input is a pipe: a name for a pipe end.
TEST_F(SampleFilesTest, PipeNamedThroughDevFdReadsToTheEndOfItsInput) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string data = PatternBytes(3000);
  std::thread writer([&] {
    for (std::size_t at = 0; at < data.size(); at += 100) {
      if (write(ends[1], data.data() + at, 100) != 100) {
        break;
      }
    }
    // The reader sees the end only when this write end is closed: the second read gets 952 of its
    // 2048 bytes and would otherwise wait for the rest.
    close(ends[1]);
  });
  files.OpenBinary("/dev/fd/" + std::to_string(ends[0]), SAMPLE);
  // On Linux, opening the /dev/fd name of a pipe gives a handle of its own, so the test's read end
  // can be closed before the reads.
  close(ends[0]);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 2048), data.substr(0, 2048));
  EXPECT_EQ(files.ReadBytes(SAMPLE, 2048), data.substr(2048));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), -1);
  writer.join();
}

}  // namespace
}  // namespace wavfeed::testing
