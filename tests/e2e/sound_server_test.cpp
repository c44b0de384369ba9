// The real program played through real sound outputs, as a user hears them: a private
// PulseAudio server whose sink runs at the file's rate, its monitor recorded while the program
// plays with its default output and pace, and the same through PipeWire's pulse socket; and
// ALSA, through a configuration of the test's own whose default device writes every frame to a
// file. Each recording is compared with the file.
// The faults: no sound system at all, and the server killed while it plays.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/played_sound.h"
#include "support/alsa_file_device.h"
#include "support/pulse_server.h"

namespace wavfeed::testing {
namespace {

// A file of another writer: two sweeping tones, undithered so that every run makes the same
// bytes. Its header is the canonical 44 bytes, after which the program plays every byte. It
// writes the file at path and returns its sample data, as RandomFile does.
std::string SoxFile(const std::string& path, std::uint32_t rateHz, std::size_t frames) {
  ProgramRun sox;
  const std::string rate = std::to_string(rateHz);
  const std::string length = std::to_string(frames) + "s";
  sox.arguments = {
      "/usr/bin/sox",   "-D", "-r",    rate,   "-c",   "2",        "-n",   "-b",     "16", "-e",
      "signed-integer", path, "synth", length, "sine", "300-3000", "sine", "440-220"};
  const ProgramResult made = RunProgram(sox);
  if (made.exitStatus != 0) {
    throw std::runtime_error("sox failed: " + made.standardError);
  }
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() != 44 + frames * BYTES_PER_FRAME || bytes.compare(36, 4, "data") != 0) {
    throw std::runtime_error("sox wrote a header other than the canonical 44 bytes");
  }
  return bytes.substr(44);
}

// A socket file that nothing listens on any more, as a server that died leaves behind.
std::string DeadSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot make a socket at " + path);
  }
  close(fd);
  return "unix:" + path;
}

class SoundServerTest : public ::testing::Test {
 protected:
  // The program must find the sound system by itself, as for a user: no output, device, pace or
  // sink chosen by whoever runs the tests.
  static void SetUpTestSuite() {
    for (const char* name :
         {"WAVFEED_OUTPUT", "WAVFEED_DEVICE", "WAVFEED_PACE", "WAVFEED_BUFFERS", "WAVFEED_STATUS",
          "WAVFEED_FIRST", "WAVFEED_DRIVER", "WAVFEED_REPORT", "PULSE_SINK"}) {
      unsetenv(name);
    }
  }

  std::string PathOf(const std::string& name) const { return dir_ / name; }

  ProgramResult PlaySong(Environment settings) const {
    settings.emplace_back("WAVFEED_REPORT", PathOf("report.json"));
    for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
      settings.push_back(std::move(setting));
    }
    return RunProgram(
        {{WAVFEED_BINARY, "song.wav"}, std::move(settings), "", dir_.path().string()});
  }

  // What a sanitizer build of the program reported, for a failure's message.
  std::string SanitizerReports() const {
    std::string reports;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with(SANITIZER_LOG)) {
        reports += ReadWholeFile(entry.path().string());
      }
    }
    return reports;
  }

  std::string Report() const { return ReadWholeFile(PathOf("report.json")); }

  // Waits, up to four seconds, until the server plays a stream of the program's; false when
  // none came.
  bool AwaitTheStream(const PulseServer& server) const {
    for (int tries = 0; tries < 200; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ProgramRun pactl{{"/usr/bin/pactl", "list", "short", "sink-inputs"},
                       {{"PULSE_SERVER", server.Address()}},
                       "",
                       dir_.path().string()};
      if (!RunProgram(pactl).standardOutput.empty()) {
        return true;
      }
    }
    return false;
  }
  // No server listens on it.
  std::string DeadServer() const {
    const std::string path = PathOf("dead-server");
    return std::filesystem::exists(path) ? "unix:" + path : DeadSocket(path);
  }

  TempDir dir_;
};

struct ServerCase {
  const char* name;
  std::string (*write)(const std::string& path, std::uint32_t rateHz, std::size_t frames);
  std::uint32_t rateHz;
  std::size_t frames;
};

void PrintTo(const ServerCase& sample, std::ostream* out) { *out << sample.name; }

class ServerPlaybackTest : public SoundServerTest,
                           public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerPlaybackTest, TheSinkPlaysEveryDataByteInOrderBitForBit) {
  const ServerCase& sample = GetParam();
  const std::string data = sample.write(PathOf("song.wav"), sample.rateHz, sample.frames);
  const FileSnapshot before = FileSnapshot::Of(PathOf("song.wav"));
  PulseServer server(sample.rateHz);
  MonitorCapture monitor(server);

  const ProgramResult run = PlaySong({{"PULSE_SERVER", server.Address()}});
  const std::string capture = monitor.Stop();

  EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
  EXPECT_EQ(run.standardError, "") << "the server was there to be found";
  EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
  EXPECT_EQ(CaptureFault(capture, data), "");
  const std::string report = Report();
  EXPECT_EQ(ReportWord(report, "output"), "pulse") << report;
  EXPECT_EQ(ReportWord(report, "deviceFellBack"), "false") << report;
  EXPECT_EQ(ReportNumber(report, "rateHz"), sample.rateHz) << report;
  EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
  EXPECT_EQ(FileSnapshot::Of(PathOf("song.wav")), before);
}

// 3 s of random samples at the lowest and two common rates (none a whole number of chunks), and
// a file by another writer whose last chunk is a little one.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerPlaybackTest,
    ::testing::Values(ServerCase{"Random8000Hz", RandomFile, 8000, 3 * 8000},
                      ServerCase{"Random44100Hz", RandomFile, 44100, 3 * 44100},
                      ServerCase{"Random48000Hz", RandomFile, 48000, 3 * 48000},
                      ServerCase{"SoxTonesThreeChunksAndABit", SoxFile, 22050,
                                 (3 * CHUNK_BYTES + 1000) / BYTES_PER_FRAME}),
    [](const auto& info) { return std::string(info.param.name); });

// A desktop's PipeWire serves the same protocol through pipewire-pulse: the graph, held at the
// file's rate, passes every byte.
TEST_F(SoundServerTest, PipeWiresPulseSocketPlaysEveryDataByteInOrderBitForBit) {
  const std::string data = RandomFile(PathOf("song.wav"), 44100, 3 * 44100);
  PipeWireServer server(44100);
  MonitorCapture monitor(server);

  const ProgramResult run = PlaySong({{"PULSE_SERVER", server.Address()}});
  // PipeWire hands a recording on in larger pieces: what was played shows later.
  const std::string capture = monitor.Stop(2000);

  EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
  EXPECT_EQ(CaptureFault(capture, data), "");
  EXPECT_EQ(ReportWord(Report(), "output"), "pulse") << Report();
  EXPECT_EQ(ReportNumber(Report(), "underruns"), 0) << Report();
}

// While it plays, the desktop's mixer sees the stream by the file's name, as music of wavfeed.
TEST_F(SoundServerTest, TheStreamIsNamedForTheMixer) {
  RandomFile(PathOf("song.wav"), 8000, 2 * 8000);
  PulseServer server(8000);
  std::string streams;
  std::thread looker([&] {
    for (int tries = 0; tries < 100 && streams.find("media.name") == std::string::npos; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ProgramRun pactl{{"/usr/bin/pactl", "list", "sink-inputs"},
                       {{"PULSE_SERVER", server.Address()}},
                       "",
                       dir_.path().string()};
      streams = RunProgram(pactl).standardOutput;
    }
  });
  const ProgramResult run = PlaySong({{"PULSE_SERVER", server.Address()}});
  looker.join();
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_NE(streams.find("media.name = \"song.wav\""), std::string::npos) << streams;
  EXPECT_NE(streams.find("media.role = \"music\""), std::string::npos) << streams;
  EXPECT_NE(streams.find("application.name = \"wavfeed\""), std::string::npos) << streams;
}

struct AlsaCase {
  const char* label;
  const char* output;  // WAVFEED_OUTPUT
  const char* notice;  // what the program says on standard error
};

// With no server, the default output goes to ALSA and says so once; named, ALSA plays without a
// word. ALSA's device here is a file behind its null device, which has no clock: lockstep.
TEST_F(SoundServerTest, AlsaPlaysEveryDataByteInOrderBitForBit) {
  const AlsaCase cases[] = {
      {"the default output, no server", "device",
       "wavfeed: the PulseAudio output cannot be had (Connection refused): playing through the "
       "ALSA device default\n"},
      {"ALSA named", "alsa", ""},
  };
  const std::string data = RandomFile(PathOf("song.wav"), 44100, 3 * 44100);
  for (const AlsaCase& alsaCase : cases) {
    SCOPED_TRACE(alsaCase.label);
    AlsaFileDevice alsa;
    const ProgramResult run = PlaySong({{"WAVFEED_OUTPUT", alsaCase.output},
                                        {"WAVFEED_PACE", "lockstep"},
                                        {"PULSE_SERVER", DeadServer()},
                                        {"HOME", alsa.Home()}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
    EXPECT_EQ(run.standardError, alsaCase.notice);
    EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
    EXPECT_EQ(CaptureFault(ReadWholeFile(alsa.RecordingPath()), data), "");
    EXPECT_EQ(ReportWord(Report(), "output"), "alsa") << Report();
  }
}

// Nothing to be heard: one line that says what was tried and the other ways to play, status 3,
// and nothing drawn.
TEST_F(SoundServerTest, WithNoSoundSystemReachableTheRunEndsAtLoad) {
  RandomFile(PathOf("song.wav"), 8000, 8000);
  AlsaNoDevice alsa;
  for (const char* output : {"device", "pulse", "alsa"}) {
    SCOPED_TRACE(output);
    const ProgramResult run = PlaySong(
        {{"WAVFEED_OUTPUT", output}, {"PULSE_SERVER", DeadServer()}, {"HOME", alsa.Home()}});
    EXPECT_EQ(run.exitStatus, 3) << run.standardError << SanitizerReports();
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(run.standardError.starts_with("wavfeed: no sound output can be had ("))
        << run.standardError;
    EXPECT_TRUE(
        run.standardError.ends_with("): play silently with WAVFEED_OUTPUT=null, or to a file with "
                                    "WAVFEED_OUTPUT=song-copy.wav\n"))
        << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
  }
}

// Buffers of 0.512 s at 8000 Hz: the server killed by its pid while the song plays ends the run
// within a buffer, with status 3 and one line, the terminal's screen left as it was.
TEST_F(SoundServerTest, AServerKilledMidPlayEndsTheRunWithinABuffer) {
  RandomFile(PathOf("song.wav"), 8000, 20 * 8000);
  PulseServer server(8000);
  std::chrono::steady_clock::time_point killedAt{};
  std::thread killer([&] {
    if (AwaitTheStream(server)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      killedAt = std::chrono::steady_clock::now();
      kill(server.Pid(), SIGKILL);
    }
  });
  const ProgramResult run = PlaySong({{"PULSE_SERVER", server.Address()}});
  const auto endedAt = std::chrono::steady_clock::now();
  killer.join();
  ASSERT_NE(killedAt, std::chrono::steady_clock::time_point{}) << "the stream never showed";
  EXPECT_EQ(run.exitStatus, 3) << run.standardError << SanitizerReports();
  EXPECT_TRUE(run.standardError.ends_with("wavfeed: sound output lost: Connection terminated\n"))
      << run.standardError;
  EXPECT_LT(endedAt - killedAt, std::chrono::milliseconds(1000));
  EXPECT_TRUE(run.standardOutput.starts_with(OpeningLines("song.wav") + DEFAULT_BUFFER_LINE))
      << run.standardOutput;
}

// A server that freezes (stopped, here) answers nothing more: one SIGTERM still ends the run at
// once, by that signal, the driver's thread let go of the stream it waits on.
TEST_F(SoundServerTest, OneSignalEndsTheRunWhileTheServerIsFrozen) {
  RandomFile(PathOf("song.wav"), 8000, 20 * 8000);
  PulseServer server(8000);
  std::atomic<bool> frozen{false};
  std::thread freezer([&] {
    if (AwaitTheStream(server)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      frozen = kill(server.Pid(), SIGSTOP) == 0;
    }
  });
  Environment settings = {{"PULSE_SERVER", server.Address()},
                          {"WAVFEED_REPORT", PathOf("report.json")}};
  for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
    settings.push_back(std::move(setting));
  }
  ProgramRun run{{WAVFEED_BINARY, "song.wav"}, std::move(settings), "", dir_.path().string()};
  run.signalOnOutput =
      ProgramRun::SignalOnOutput{"Buffersize", SIGTERM, std::chrono::milliseconds(2500)};
  const ProgramResult result = RunProgram(run);
  freezer.join();
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(frozen) << "the stream never showed";
  EXPECT_EQ(result.terminatingSignal, SIGTERM) << result.standardError << SanitizerReports();
  ASSERT_TRUE(result.signalToEnd);
  EXPECT_LT(*result.signalToEnd, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace wavfeed::testing
