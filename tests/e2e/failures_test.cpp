// Ends that must come however long the program would otherwise wait: one break signal ends the
// run wherever the program waits, by that signal, within a second.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_support.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto ENDING_LIMIT = 1s;
// Long enough for the program to be inside the wait the case names when the signal comes.
constexpr auto SETTLE = 300ms;

class FailureTest : public ProgramTest {};

// Where a run waits, and the text the program has shown by the time it waits there.
struct LongWait {
  const char* label;
  const char* shownBefore;
  void (*prepare)(FailureTest& test, const std::string& path);
};

// 16384-byte buffers at 1 Hz last over an hour each.
void WriteOneHertzSong(const std::string& path, std::size_t chunks) {
  tools::WriteWavFile(path, {2, 1, 16}, NoisyData(chunks * CHUNK_BYTES));
}

const LongWait LONG_WAITS[] = {
    {"the wait for the driver's status byte", "Buffersize",
     [](FailureTest&, const std::string& path) { WriteOneHertzSong(path, 3); }},
    {"the final wait", "Buffersize",
     [](FailureTest&, const std::string& path) { WriteOneHertzSong(path, 1); }},
    {"the open of a FIFO that no writer opens", "First buffer number:",
     [](FailureTest&, const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
};

TEST_F(FailureTest, OneBreakSignalEndsTheRunWhereverItWaits) {
  for (const LongWait& wait : LONG_WAITS) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(wait.label) + ", signal " + std::to_string(signalNumber));
      const std::string path = PathOf("song.wav");
      std::filesystem::remove(path);
      wait.prepare(*this, path);
      const Playback playback =
          Play({"song.wav"}, {{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_PACE", "realtime"}}, "",
               ProgramRun::SignalOnOutput{wait.shownBefore, signalNumber, SETTLE});
      EXPECT_EQ(playback.run.terminatingSignal, signalNumber);
      ASSERT_TRUE(playback.run.signalToEnd);
      EXPECT_LT(*playback.run.signalToEnd, ENDING_LIMIT);
      EXPECT_EQ(playback.run.standardError, "");
    }
  }
}

// A pipe that delivered part of the header and then nothing more, its writer still there.
TEST_F(FailureTest, OneBreakSignalEndsAReadThatWaitsForAPipe) {
  const std::string path = PathOf("song.wav");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string part = tools::WavHeader({}, 0).substr(0, 20);
  ASSERT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  const Playback playback = Play({"song.wav"}, {}, "",
                                 ProgramRun::SignalOnOutput{"Buffersize", SIGTERM, SETTLE});
  close(writer);
  EXPECT_EQ(playback.run.terminatingSignal, SIGTERM);
  ASSERT_TRUE(playback.run.signalToEnd);
  EXPECT_LT(*playback.run.signalToEnd, ENDING_LIMIT);
}

}  // namespace
}  // namespace wavfeed::testing
