// Ends that must come however long the program would otherwise wait, and failures that must not
// pass for success: one break signal ends the run wherever the program waits, by that signal,
// within a second; the driver never writes over the file being played; an output that fails at
// the end, or a driver that cannot start, ends the run with a status and a line of its own.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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
          PlayUnder({"song.wav"}, {{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_PACE", "realtime"}},
                    {.signal = ProgramRun::SignalOnOutput{wait.shownBefore, signalNumber, SETTLE}});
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
  const Playback playback = PlayUnder(
      {"song.wav"}, {}, {.signal = ProgramRun::SignalOnOutput{"Buffersize", SIGTERM, SETTLE}});
  close(writer);
  EXPECT_EQ(playback.run.terminatingSignal, SIGTERM);
  ASSERT_TRUE(playback.run.signalToEnd);
  EXPECT_LT(*playback.run.signalToEnd, ENDING_LIMIT);
}

// Lockstep renders as fast as the work goes: at 100 Hz each buffer lasts 41 s of play time, and
// none of it, nor the final wait's second, is waited for once the driver has played out.
TEST_F(FailureTest, ALockstepRenderWaitsForNoPlayTime) {
  const std::string data = NoisyData(CHUNK_BYTES * 3);
  WriteSample("song.wav", data, {2, 100, 16});
  const auto startedAt = std::chrono::steady_clock::now();
  const Playback playback = Play({"song.wav"});
  EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 5s);
  EXPECT_EQ(playback.run.exitStatus, 0);
  EXPECT_EQ(playback.capturedData.substr(0, data.size()), data);
}

// The driver would zero its own status byte with the buffer it lies in, and the program would
// wait for a flip that never shows: refused before anything runs.
TEST_F(FailureTest, AStatusBlockInsideTheBuffersIsRefused) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  const Playback playback = Play({"song.wav"}, {{"WAVFEED_STATUS", "9000:0000"}});
  EXPECT_EQ(playback.run.exitStatus, 2);
  EXPECT_EQ(playback.run.standardOutput, "");
  EXPECT_TRUE(
      playback.run.standardError.starts_with("wavfeed: WAVFEED_STATUS is \"9000:0000\": the status "
                                             "block would lie inside the driver's buffers"))
      << playback.run.standardError;
}

// The report names what failed, a capture path here whose folder's name is not UTF-8, on a full
// disk; a strict JSON reader still takes the report.
TEST_F(FailureTest, TheReportIsValidJsonWhateverTheNamesInItHold) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  const std::string capture = PathOf("caf\xe9 \xff/capture.wav");
  std::filesystem::create_directory(PathOf("caf\xe9 \xff"));
  std::filesystem::create_symlink("/dev/full", capture);
  const Playback playback = Play({"song.wav"}, {{"WAVFEED_OUTPUT", capture}});
  EXPECT_EQ(playback.run.exitStatus, 3);
  ASSERT_NE(playback.report.find("capture to "), std::string::npos) << playback.report;
  ProgramRun check;
  check.arguments = {"/usr/bin/env", "python3", WAVFEED_TESTS_DIR "/support/check_json.py",
                     PathOf("report.json")};
  const ProgramResult checked = RunProgram(check);
  EXPECT_EQ(checked.exitStatus, 0) << checked.standardOutput;
}

struct OverwritingSetting {
  const char* label;
  Environment environment;
  std::vector<std::string> arguments;
  std::string standardInput;
  std::string line;
  int exitStatus;
};

// Refused before a byte of any file changes, and the song is left as it was. A report that would
// write over the song is refused even when the run ends otherwise, here at a refused header,
// where the driver never starts and the report comes at its unload; that end keeps its status.
TEST_F(FailureTest, ASettingThatWouldWriteOverTheSongIsRefused) {
  const std::string song = PathOf("song.wav");
  const std::string mono = PathOf("mono.wav");
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  WriteSample("mono.wav", NoisyData(100), {1, 44100, 16});
  std::filesystem::create_symlink(song, PathOf("link.wav"));
  std::filesystem::create_hard_link(song, PathOf("hard.wav"));
  const std::string capture =
      "wavfeed: WAVFEED_OUTPUT names the file being played: the capture would write over ";
  const std::string report =
      "wavfeed: WAVFEED_REPORT names the file being played: the report would write over ";
  const OverwritingSetting cases[] = {
      {"the capture is the song",
       {{"WAVFEED_OUTPUT", song}},
       {"song.wav"},
       "",
       capture + "song.wav\n",
       2},
      {"the capture is a link to it",
       {{"WAVFEED_OUTPUT", PathOf("link.wav")}},
       {"song.wav"},
       "",
       capture + "song.wav\n",
       2},
      {"the capture is a hard link to it",
       {{"WAVFEED_OUTPUT", PathOf("hard.wav")}},
       {"song.wav"},
       "",
       capture + "song.wav\n",
       2},
      {"the song typed at the prompt",
       {{"WAVFEED_OUTPUT", PathOf("link.wav")}},
       {},
       "song.wav\n",
       capture + "song.wav\n",
       2},
      {"the report is the song",
       {{"WAVFEED_REPORT", song}},
       {"song.wav"},
       "",
       report + "song.wav\n",
       2},
      {"the report is a refused song",
       {{"WAVFEED_REPORT", mono}, {"WAVFEED_OUTPUT", "null"}},
       {"mono.wav"},
       "",
       report + "mono.wav\n",
       1},
  };
  for (const OverwritingSetting& setting : cases) {
    SCOPED_TRACE(setting.label);
    const FileSnapshot songBefore = FileSnapshot::Of(song);
    const FileSnapshot monoBefore = FileSnapshot::Of(mono);
    const Playback playback = Play(setting.arguments, setting.environment, setting.standardInput);
    EXPECT_EQ(playback.run.exitStatus, setting.exitStatus);
    EXPECT_EQ(playback.run.standardError, setting.line);
    EXPECT_EQ(FileSnapshot::Of(song), songBefore) << "the song changed";
    EXPECT_EQ(FileSnapshot::Of(mono), monoBefore) << "the song changed";
  }
}

struct FailingReport {
  const char* label;
  std::string path;
  std::string reason;
};

// A report that fails only as it is written: the sound plays on to the end, then the report's
// failure is told, with status 3.
TEST_F(FailureTest, AReportThatCannotBeWrittenFailsTheRun) {
  const std::string data = NoisyData(CHUNK_BYTES * 3);
  WriteSample("song.wav", data);
  const FailingReport cases[] = {
      {"a full disk", "/dev/full", "No space left on device"},
  };
  for (const FailingReport& report : cases) {
    SCOPED_TRACE(report.label);
    const Playback playback = Play({"song.wav"}, {{"WAVFEED_REPORT", report.path}});
    EXPECT_EQ(playback.run.exitStatus, 3);
    EXPECT_EQ(playback.run.standardError,
              "wavfeed: report to " + report.path + " failed: " + report.reason + "\n");
    EXPECT_EQ(playback.capturedData.substr(0, data.size()), data) << "the sound played to its end";
  }
}

// The driver's thread cannot be had when the user may run no more than the one process; the
// limit binds only an unprivileged user. ThreadSanitizer needs a thread of its own to start.
TEST_F(FailureTest, ADriverThatCannotStartItsThreadEndsTheRunWithALine) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts a thread of its own before the program's first step";
#endif
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  // LeakSanitizer's check at the end needs a thread of its own as well.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      (sanitizer != nullptr ? std::string(sanitizer) + ":" : std::string()) + "detect_leaks=0";
  const Playback playback =
      PlayUnder({"song.wav"}, {{"WAVFEED_OUTPUT", "null"}, {"ASAN_OPTIONS", noLeakCheck}},
                {.unprivileged = true, .processLimit = 1});
  EXPECT_EQ(playback.run.exitStatus, 3) << playback.run.standardError;
  EXPECT_EQ(playback.run.standardError,
            "wavfeed: the driver cannot play: Resource temporarily unavailable\n");
  EXPECT_EQ(playback.run.terminatingSignal, 0) << "never an abort";
}

}  // namespace
}  // namespace wavfeed::testing
