// Ends that must come however long the program would otherwise wait, and failures that must not
// pass for success: one break signal ends the run wherever the program waits, by that signal,
// within a second; the driver never writes over the file being played, nor the report over the
// capture (two runs into one capture: capture_sharing_test.cpp); a capture or report that cannot
// be written is found before anything is drawn; an output that fails at the end, or a driver
// that cannot start, ends the run with a status and a line of its own.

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

struct ReportOverCapture {
  const char* label;
  std::string report;
  std::string capture;
};

// The report, written at unload, would replace the captured sound with its text: refused as a
// setting, before a byte of any file changes or anything is drawn, whatever name leads to the
// capture.
TEST_F(FailureTest, AReportThatWouldWriteOverTheCaptureIsRefused) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  WriteBytes("capture.wav", "an earlier take");
  std::filesystem::create_symlink("capture.wav", PathOf("link.json"));
  std::filesystem::create_hard_link(PathOf("capture.wav"), PathOf("hard.json"));
  std::filesystem::create_symlink("later.wav", PathOf("later.json"));
  const ReportOverCapture cases[] = {
      {"the same name", PathOf("capture.wav"), PathOf("capture.wav")},
      {"the same file spelt otherwise", "./capture.wav", PathOf("capture.wav")},
      {"a link", PathOf("link.json"), PathOf("capture.wav")},
      {"a hard link", PathOf("hard.json"), PathOf("capture.wav")},
      {"a link to a capture not made yet", PathOf("later.json"), PathOf("later.wav")},
  };
  for (const ReportOverCapture& paths : cases) {
    SCOPED_TRACE(paths.label);
    const auto before = TreeSnapshot(dir_.path());
    const Playback playback =
        Play({"song.wav"}, {{"WAVFEED_OUTPUT", paths.capture}, {"WAVFEED_REPORT", paths.report}});
    EXPECT_EQ(playback.run.exitStatus, 2);
    EXPECT_EQ(playback.run.standardError,
              "wavfeed: WAVFEED_REPORT names the capture: the report would write over " +
                  paths.capture + "\n");
    EXPECT_EQ(playback.run.standardOutput, "") << "nothing is drawn";
    EXPECT_EQ(TreeSnapshot(dir_.path()), before) << "a file changed";
  }
}

// Whether `unshare -m` can give a run a mount namespace of its own, where a folder can be made
// read-only for that run alone.
bool PrivateMountsCanBeMade() {
  ProgramRun probe;
  probe.arguments = {"unshare", "-m", "true"};
  return RunProgram(probe).exitStatus == 0;
}

// Starts the program in a mount namespace of its own, with folder mounted read-only there.
std::vector<std::string> ReadOnlyMountLauncher(const std::string& folder) {
  return {"unshare", "-m", "sh", "-c", R"(mount -o bind,ro "$0" "$0" && exec "$@")", folder};
}

struct UnwritableTarget {
  const char* label;
  Environment environment;
  std::string line;  // after "wavfeed: "
  bool unprivileged = false;
  bool readOnlyMount = false;
};

// A capture or report that cannot be written is found when the driver loads, before anything is
// drawn or played: status 3 and one line, and nothing made or changed on the way. The rights of
// a folder or a file bind only an unprivileged user; a read-only mount binds root too.
TEST_F(FailureTest, ACaptureOrReportThatCannotBeWrittenIsFoundBeforeAnythingIsDrawn) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  std::filesystem::create_directory(PathOf("folder.wav"));
  std::filesystem::create_symlink(PathOf("gone/take.wav"), PathOf("nowhere.wav"));
  std::filesystem::create_directory(PathOf("kept"));
  ASSERT_EQ(chmod(PathOf("kept").c_str(), 0555), 0);
  WriteBytes("kept.wav", "an earlier take");
  ASSERT_EQ(chmod(PathOf("kept.wav").c_str(), 0444), 0);
  std::filesystem::create_directory(PathOf("mounted"));
  WriteBytes("mounted/take.wav", "an earlier take");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);  // for the unprivileged runs' capture and report
  const auto capture = [this](const std::string& name) {
    return Environment{{"WAVFEED_OUTPUT", PathOf(name)}};
  };
  const auto report = [this](const std::string& name) {
    return Environment{{"WAVFEED_REPORT", PathOf(name)}};
  };
  const auto captureTo = [this](const std::string& name, const std::string& reason) {
    return "capture to " + PathOf(name) + " failed: " + reason;
  };
  const auto reportTo = [this](const std::string& name, const std::string& reason) {
    return "report to " + PathOf(name) + " failed: " + reason;
  };
  const std::string missing = "No such file or directory";
  const std::string readOnly = "Read-only file system";
  const UnwritableTarget cases[] = {
      {"the capture's folder is missing", capture("none/capture.wav"),
       captureTo("none/capture.wav", missing)},
      {"the capture is a link into a missing folder", capture("nowhere.wav"),
       captureTo("nowhere.wav", missing)},
      {"the capture's folder is a file", capture("song.wav/capture.wav"),
       captureTo("song.wav/capture.wav", "Not a directory")},
      {"the capture names a folder", capture("folder.wav"),
       captureTo("folder.wav", "Is a directory")},
      {"the capture's folder is read-only", capture("kept/capture.wav"),
       captureTo("kept/capture.wav", "Permission denied"), true},
      {"the capture is a read-only file", capture("kept.wav"),
       captureTo("kept.wav", "Permission denied"), true},
      {"the capture is on a read-only mount", capture("mounted/capture.wav"),
       captureTo("mounted/capture.wav", readOnly), false, true},
      {"the capture is a file on a read-only mount", capture("mounted/take.wav"),
       captureTo("mounted/take.wav", readOnly), false, true},
      {"the report's folder is missing", report("none/report.json"),
       reportTo("none/report.json", missing)},
      {"the report's folder is a file", report("song.wav/report.json"),
       reportTo("song.wav/report.json", "Not a directory")},
      {"the report names a folder", report("folder.wav"), reportTo("folder.wav", "Is a directory")},
      {"the report's folder is read-only", report("kept/report.json"),
       reportTo("kept/report.json", "Permission denied"), true},
      {"the report is on a read-only mount", report("mounted/report.json"),
       reportTo("mounted/report.json", readOnly), false, true},
  };
  const bool privateMounts = PrivateMountsCanBeMade();
  for (const UnwritableTarget& target : cases) {
    SCOPED_TRACE(target.label);
    if (target.readOnlyMount && !privateMounts) {
      std::cout << "skipped, no mount namespace can be had: " << target.label << "\n";
      continue;
    }
    const auto before = TreeSnapshot(dir_.path());
    const Playback playback =
        PlayUnder({"song.wav"}, target.environment,
                  {.unprivileged = target.unprivileged,
                   .launcher = target.readOnlyMount ? ReadOnlyMountLauncher(PathOf("mounted"))
                                                    : std::vector<std::string>{}});
    EXPECT_EQ(playback.run.exitStatus, 3);
    EXPECT_EQ(playback.run.standardError, "wavfeed: " + target.line + "\n");
    EXPECT_EQ(playback.run.standardOutput, "") << "nothing is drawn";
    EXPECT_EQ(TreeSnapshot(dir_.path()), before) << "a file was made or changed";
  }
}

// A refused file ends the run before the driver starts: a capture that was there is left as it
// was, not emptied at the driver's load, and one that was not is not left behind.
TEST_F(FailureTest, ARefusedFileLeavesTheCaptureAsTheLoadFoundIt) {
  WriteSample("mono.wav", NoisyData(100), {1, 44100, 16});
  for (const bool earlierTake : {true, false}) {
    SCOPED_TRACE(earlierTake ? "an earlier take" : "no capture yet");
    if (earlierTake) {
      WriteBytes("capture.wav", "an earlier take");
    }
    const FileSnapshot before = FileSnapshot::Of(PathOf("capture.wav"));
    const Playback playback = Play({"mono.wav"});
    EXPECT_EQ(playback.run.exitStatus, 1);
    EXPECT_EQ(FileSnapshot::Of(PathOf("capture.wav")), before);
    EXPECT_EQ(std::filesystem::exists(PathOf("capture.wav")), earlierTake);
    std::filesystem::remove(PathOf("capture.wav"));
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
