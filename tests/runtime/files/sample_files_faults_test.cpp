// Failures and interruptions of the system's calls, injected at the file layer's seam under the
// open and read services, and the error numbers they end in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "host/process/break_request.h"
#include "host/process/program_end.h"
#include "host/terminal/terminal_signals.h"
#include "runtime/ends/program_end.h"
#include "runtime/files/sample_files.h"
#include "runtime/files/sample_files_test_support.h"

namespace wavfeed::testing {
namespace {

class SampleFileFaultTest : public SampleFilesTest {
 protected:
  void OpenSong(std::size_t bytes) {
    data = PatternBytes(bytes);
    WriteFile("song.wav", data);
    files.OpenBinary("song.wav", SAMPLE);
  }

  std::string data;
};

struct MappedFault {
  int systemError;
  int errorNumber;
};

TEST_F(SampleFileFaultTest, FailedReadStopsWithItsMappedNumber) {
  const MappedFault faults[] = {
      {EIO, 72},    {ENXIO, 68}, {ENODEV, 68},    {EISDIR, 70},    {EBADF, 51},
      {EINVAL, 51}, {ENOMEM, 7}, {ENOMEDIUM, 71}, {EOVERFLOW, 75},
  };
  OpenSong(100);
  for (const MappedFault& fault : faults) {
    SCOPED_TRACE(fault.systemError);
    fileSystem.QueueReadFaults({Fault::Failing(fault.systemError)});
    EXPECT_EQ(ReadError(10), fault.errorNumber);
  }
}

TEST_F(SampleFileFaultTest, ReadFailingMidFileStopsAtThatRead) {
  OpenSong(100);
  fileSystem.QueueReadFaults({Fault::Pass(), Fault::Failing(EIO)});
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(0, 44));
  EXPECT_EQ(ReadError(44), 72);
}

TEST_F(SampleFileFaultTest, InterruptedReadIsMadeAgain) {
  OpenSong(100);
  fileSystem.QueueReadFaults({Fault::Failing(EINTR), Fault::Failing(EINTR)});
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(0, 44));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  EXPECT_EQ(fileSystem.CountOf("Read 44"), 3u);
}

// A disk file's read that the system cut short is continued like a device's: taken as it
// came, it would end the playback early and lose the rest of the file.
TEST_F(SampleFileFaultTest, ShortReadsOfADiskFileAreContinuedToTheCount) {
  OpenSong(100);
  fileSystem.QueueReadFaults({Fault::Short(5), Fault::Failing(EINTR), Fault::Short(10)});
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(0, 44));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  EXPECT_EQ(fileSystem.calls().back(), "Read 29");
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), data.substr(44, 44));
}

TEST_F(SampleFileFaultTest, ShortReadsOfADeviceAreContinuedToTheCount) {
  files.OpenBinary("/dev/zero", SAMPLE);
  fileSystem.QueueReadFaults({Fault::Short(3), Fault::Failing(EINTR), Fault::Short(10)});
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), std::string(44, '\0'));
  EXPECT_EQ(files.AtEndOfFile(SAMPLE), 0);
  EXPECT_EQ(fileSystem.calls().back(), "Read 31");
}

TEST_F(SampleFileFaultTest, DeviceReadFailingAfterSomeBytesStopsWithItsNumber) {
  files.OpenBinary("/dev/zero", SAMPLE);
  fileSystem.QueueReadFaults({Fault::Short(3), Fault::Failing(ENXIO)});
  EXPECT_EQ(ReadError(44), 68);
}

struct OpenFaults {
  const char* label;
  std::vector<Fault> faults;  // for the opens and the create, in call order
  std::vector<std::string> calls;
  std::optional<int> errorNumber;
};

// Open for reading only; create when missing. The error of the attempt that failed stops.
TEST_F(SampleFileFaultTest, OpenAttemptsAndTheErrorThatStops) {
  const OpenFaults cases[] = {
      {"refused", {Fault::Failing(EACCES)}, {"Open"}, 70},
      {"read-only medium", {Fault::Failing(EROFS)}, {"Open"}, 70},
      {"too many files", {Fault::Failing(EMFILE)}, {"Open"}, 67},
      {"missing, create refused",
       {Fault::Failing(ENOENT), Fault::Failing(ENOSPC)},
       {"Open", "Create"},
       70},
      {"missing, folder gone when creating",
       {Fault::Failing(ENOENT), Fault::Failing(ENOENT)},
       {"Open", "Create"},
       76},
      {"missing, a name appeared when creating",
       {Fault::Failing(ENOENT), Fault::Failing(EEXIST)},
       {"Open", "Create"},
       75},
      {"interrupted opens are made again",
       {Fault::Failing(EINTR), Fault::Failing(EINTR)},
       {"Open", "Open", "Open"},
       std::nullopt},
  };
  for (const OpenFaults& open : cases) {
    SCOPED_TRACE(open.label);
    files.CloseAll();
    std::filesystem::remove(folder / "song.wav");
    WriteFile("song.wav", "RIFF");
    const FileSnapshot before = FileSnapshot::Of(folder / "song.wav");
    for (const Fault& fault : open.faults) {
      fileSystem.QueueOpenFaults({fault});
    }
    const std::size_t firstCall = fileSystem.calls().size();

    EXPECT_EQ(OpenError("song.wav"), open.errorNumber);
    std::vector<std::string> opens;
    for (std::size_t i = firstCall; i < fileSystem.calls().size(); ++i) {
      const std::string& call = fileSystem.calls()[i];
      if (call.starts_with("Open") || call == "Create") {
        opens.push_back(call);
      }
    }
    EXPECT_EQ(opens, open.calls);
    EXPECT_EQ(FileSnapshot::Of(folder / "song.wav"), before);
  }
}

TEST_F(SampleFileFaultTest, InterruptedCreateIsMadeAgain) {
  fileSystem.QueueOpenFaults({Fault::Pass(), Fault::Failing(EINTR)});
  EXPECT_EQ(OpenError("new.wav"), std::nullopt);
  EXPECT_EQ(fileSystem.CountOf("Create"), 2u);
  EXPECT_EQ(std::filesystem::file_size(folder / "new.wav"), 0u);
}

TEST_F(SampleFileFaultTest, InterruptedWaitForAFifoWriterGoesOnWaiting) {
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  // Two waits that a signal ended with no break request about; the one after them fails.
  fileSystem.QueueWaitFaults(
      {Fault::Failing(EINTR), Fault::Failing(EINTR), Fault::Failing(ENOMEM)});
  EXPECT_EQ(OpenError("pipe"), 7);
  EXPECT_EQ(fileSystem.CountOf("WaitForInput"), 3u);
  EXPECT_EQ(fileSystem.CountOf("OpenWithoutWaiting"), 1u);
  EXPECT_EQ(fileSystem.CountOf("Open"), 0u);
  EXPECT_EQ(fileSystem.CountOf("Close"), 1u) << "the FIFO's handle is released";
}

TEST_F(SampleFileFaultTest, FailedDeviceTestReleasesTheHandle) {
  fileSystem.QueueKindOfHandleFault(Fault::Failing(EIO));
  WriteFile("song.wav", "RIFF");
  EXPECT_EQ(OpenError("song.wav"), 72);
  EXPECT_EQ(fileSystem.CountOf("Close"), 1u);
  EXPECT_EQ(ReadError(4), 52);
}

// The waits that may last without end, with the console's signal handlers installed: a break
// request that comes while the program waits for a FIFO's writer or data ends the program there.
class SampleFileBreakTest : public SampleFileFaultTest {
 protected:
  SampleFileBreakTest() {
    EXPECT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    host::terminal::InstallSignalHandlers();
  }
  ~SampleFileBreakTest() override {
    if (signaller_.joinable()) {
      signaller_.join();
    }
    host::terminal::UninstallSignalHandlers();
  }

  // The signal comes once the program is waiting.
  void SignalSoon(int signalNumber) {
    signaller_ = std::thread([signalNumber] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(getpid(), signalNumber);
    });
  }

  // The signal of the break request the call ended on, 0 when it did not end the program.
  int EndingSignal(const std::function<void()>& call) {
    try {
      call();
    } catch (const host::ProgramEnd& end) {
      EXPECT_EQ(end.exitStatus, 0);
      return end.signalNumber;
    }
    return 0;
  }

  std::thread signaller_;
};

TEST_F(SampleFileBreakTest, BreakRequestEndsTheWaitForAFifoWriter) {
  SignalSoon(SIGTERM);
  EXPECT_EQ(EndingSignal([&] { files.OpenBinary("pipe", SAMPLE); }), SIGTERM);
  EXPECT_EQ(fileSystem.CountOf("Close"), 1u) << "the FIFO's handle is released";
  EXPECT_FALSE(host::PendingBreakRequest()) << "the request has been acted on";
  EXPECT_EQ(ReadError(4), 52);
}

TEST_F(SampleFileBreakTest, BreakRequestEndsTheWaitForAStalledWritersData) {
  // The writer stalls until the read has ended, so only the break request can end it.
  std::promise<void> readEnded;
  std::thread writer([&, ended = readEnded.get_future()] {
    const int handle = open((folder / "pipe").c_str(), O_WRONLY);
    EXPECT_EQ(write(handle, "RIFF", 4), 4);
    ended.wait();
    close(handle);
  });
  SignalSoon(SIGINT);
  files.OpenBinary("pipe", SAMPLE);
  EXPECT_EQ(EndingSignal([&] { files.ReadBytes(SAMPLE, 44); }), SIGINT);
  readEnded.set_value();
  writer.join();
}

// A resize or a return from Ctrl+Z does not end the wait: it goes on until the data comes.
TEST_F(SampleFileBreakTest, OtherSignalsLeaveTheWaitGoingOn) {
  std::thread writer([&] {
    const int handle = open((folder / "pipe").c_str(), O_WRONLY);
    kill(getpid(), SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(handle, "RIFF", 4), 4);
    close(handle);
  });
  files.OpenBinary("pipe", SAMPLE);
  EXPECT_EQ(files.ReadBytes(SAMPLE, 44), "RIFF");
  writer.join();
}

}  // namespace
}  // namespace wavfeed::testing
