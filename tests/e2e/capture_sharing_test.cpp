// Two runs into one capture: a second run into a file that a first run captures to, or will
// capture to once it starts, is refused when its driver loads, before anything is drawn, and
// changes nothing of the first run's capture; a device takes both runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "e2e/e2e_support.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

class CaptureSharingTest : public ProgramTest {};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Whether the process holds a file open whose path is target.
bool HoldsOpen(pid_t pid, const std::string& target) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) == target) {
      return true;
    }
  }
  return false;
}

struct SharedCapture {
  const char* label;
  void (*prepare)(const std::string& capture);
  bool refused;
};

// A second run into the capture a first run writes is refused before anything is drawn, status 3
// and a line that names the file, whether the first run found the file or made it; the first
// run's capture comes out exact. A device takes both runs, as it always has. The first run plays
// 1 Hz buffers, which last over an hour: it writes its first buffer and holds the capture until
// it is told to end.
TEST_F(CaptureSharingTest, ACaptureThatAnotherRunWritesIsRefused) {
  const std::string slowSong = NoisyData(CHUNK_BYTES * 3);
  WriteSample("slow.wav", slowSong, {2, 1, 16});
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  const std::string capture = PathOf("capture.wav");
  const SharedCapture cases[] = {
      {"a file the first run made", [](const std::string&) {}, true},
      {"a file the first run found",
       [](const std::string& path) { tools::WriteFileBytes(path, NoisyData(CHUNK_BYTES * 5, 9)); },
       true},
      {"a device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, false},
  };
  for (const SharedCapture& shared : cases) {
    SCOPED_TRACE(shared.label);
    std::filesystem::remove(capture);
    std::filesystem::remove(PathOf("report.json"));
    shared.prepare(capture);
    StartedProcess first = StartProgram({WAVFEED_BINARY, PathOf("slow.wav")},
                                        {{"WAVFEED_OUTPUT", capture}, {"WAVFEED_PACE", "realtime"}},
                                        PathOf("first.out"), PathOf("first.err"));
    const bool firstWrites = WaitUntil(
        [&] {
          return shared.refused
                     ? FileSnapshot::Of(capture).sizeBytes == 44 + CHUNK_BYTES
                     : HoldsOpen(first.pid, std::filesystem::canonical(capture).string());
        },
        20s);
    EXPECT_TRUE(firstWrites) << ReadWholeFile(PathOf("first.err"));
    // A device is never read back: /dev/zero has no end.
    const auto snapshot = [&] {
      return shared.refused ? FileSnapshot::Of(capture) : FileSnapshot{};
    };
    const FileSnapshot held = snapshot();
    ProgramRun secondRun{{WAVFEED_BINARY, "song.wav"},
                         {{"WAVFEED_OUTPUT", capture},
                          {"WAVFEED_PACE", "lockstep"},
                          {"WAVFEED_REPORT", PathOf("report.json")}},
                         "",
                         dir_.path().string()};
    const ProgramResult second = RunProgram(secondRun);
    const FileSnapshot afterSecond = snapshot();
    const bool firstStillRan = !HasExited(first);
    EndProcess(first);
    ASSERT_TRUE(firstWrites && firstStillRan) << "the first run did not hold the capture";
    if (!shared.refused) {
      EXPECT_EQ(second.exitStatus, 0) << second.standardError;
      continue;
    }
    EXPECT_EQ(second.exitStatus, 3);
    EXPECT_EQ(second.standardError,
              "wavfeed: capture to " + capture + " failed: another run is writing it\n");
    EXPECT_EQ(second.standardOutput, "") << "nothing is drawn";
    EXPECT_EQ(afterSecond, held) << "the second run changed the capture";
    EXPECT_FALSE(std::filesystem::exists(PathOf("report.json")));
    EXPECT_EQ(ReadWholeFile(capture),
              tools::WavHeader({2, 1, 16}, CHUNK_BYTES) + slowSong.substr(0, CHUNK_BYTES))
        << "the first run's capture is exact";
  }
}

// Two runs started at the same moment into a capture not there yet: the one whose driver loads
// second is refused there, before anything is drawn, as for a file found, and the first plays its
// song whole into it. The first run waits for its song (a FIFO whose writer has not come) between
// its driver's load and its start call, so that the second loads in that window however the two
// are scheduled.
TEST_F(CaptureSharingTest, ASecondRunIntoACaptureNotThereYetIsRefusedBeforeAnythingIsDrawn) {
  const std::string capture = PathOf("capture.wav");
  const std::string fifo = PathOf("first.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteSample("second.wav", NoisyData(CHUNK_BYTES * 3, 2));
  StartedProcess first = StartProgram({WAVFEED_BINARY, fifo},
                                      {{"WAVFEED_OUTPUT", capture}, {"WAVFEED_PACE", "realtime"}},
                                      PathOf("first.out"), PathOf("first.err"));
  const std::string fifoPath = std::filesystem::canonical(fifo).string();
  const bool firstWaits = WaitUntil([&] { return HoldsOpen(first.pid, fifoPath); }, 20s);
  const ProgramResult second = RunProgram({{WAVFEED_BINARY, "second.wav"},
                                           {{"WAVFEED_OUTPUT", capture},
                                            {"WAVFEED_PACE", "lockstep"},
                                            {"WAVFEED_REPORT", PathOf("report.json")}},
                                           "",
                                           dir_.path().string()});
  if (!firstWaits) {
    EndProcess(first);
    FAIL() << "the first run never opened its song: " << ReadWholeFile(PathOf("first.err"));
  }
  const std::string song = NoisyData(CHUNK_BYTES * 3, 1);
  tools::WriteWavFile(fifo, {2, 44100, 16}, song);  // its reader is the first run
  const bool firstEnds = WaitUntil([&] { return HasExited(first); }, 20s);
  if (!firstEnds) {
    EndProcess(first);
  }
  EXPECT_EQ(second.exitStatus, 3) << second.standardError;
  EXPECT_EQ(second.standardError,
            "wavfeed: capture to " + capture + " failed: another run is writing it\n");
  EXPECT_EQ(second.standardOutput, "") << "nothing is drawn";
  EXPECT_FALSE(std::filesystem::exists(PathOf("report.json")));
  EXPECT_TRUE(firstEnds) << ReadWholeFile(PathOf("first.err"));
  EXPECT_EQ(ReadWholeFile(PathOf("first.err")), "");
  const std::string captured = ReadWholeFile(capture);
  EXPECT_TRUE(captured.size() >= 44 + song.size() && captured.compare(44, song.size(), song) == 0)
      << "the first run's capture holds its song whole, as it began";
}

}  // namespace
}  // namespace wavfeed::testing
