// The real program played through real sound outputs, as a user hears them: a private
// PulseAudio server whose sink runs at the file's rate, its monitor recorded while the program
// plays with its default output and pace; and ALSA, through a configuration of the test's own
// whose default device writes every frame to a file. Each recording is compared with the file.
// PipeWire plays in pipewire_server_test.cpp; here it joins the tables of faults and the mixer's
// view.
// The faults: no sound system at all, the server killed while it plays, and the server frozen
// while it plays, the program then on a real terminal.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "e2e/sound_server_support.h"
#include "support/alsa_file_device.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_EQ(ReportValue(report, "output"), "\"pulse\"") << report;
  EXPECT_EQ(ReportValue(report, "deviceFellBack"), "false") << report;
  EXPECT_EQ(ReportNumber(report, "rateHz"), sample.rateHz) << report;
  EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
  EXPECT_EQ(FileSnapshot::Of(PathOf("song.wav")), before);
}

// 3 s of random samples at the lowest and two common rates (none a whole number of chunks), a
// file by another writer whose last chunk is a little one, and one at 400 Hz, whose buffers last
// 10.24 s each, longer than a sound output may go without taking sound: the server, asked
// between its requests, is seen to take it.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerPlaybackTest,
    ::testing::Values(ServerCase{"Random8000Hz", RandomFile, 8000, 3 * 8000},
                      ServerCase{"Random44100Hz", RandomFile, 44100, 3 * 44100},
                      ServerCase{"Random48000Hz", RandomFile, 48000, 3 * 48000},
                      ServerCase{"SoxTonesThreeChunksAndABit", SoxFile, 22050,
                                 (3 * CHUNK_BYTES + 1000) / BYTES_PER_FRAME},
                      ServerCase{"Random400HzBuffersLongerThanTheStallLimit", RandomFile, 400,
                                 6000}),
    [](const auto& info) { return std::string(info.param.name); });

// While it plays, the desktop's mixer sees the stream by the file's name, as music of wavfeed,
// whichever protocol it comes by.
TEST_F(SoundServerTest, TheStreamIsNamedForTheMixer) {
  RandomFile(PathOf("song.wav"), 8000, 2 * 8000);
  for (const ServerKind kind : {ServerKind::PULSE_AUDIO, ServerKind::PIPEWIRE}) {
    SCOPED_TRACE(kind == ServerKind::PULSE_AUDIO ? "PulseAudio" : "PipeWire's own protocol");
    const RunningServer server(kind, 8000);
    std::string streams;
    std::thread looker([&] {
      for (int tries = 0; tries < 100 && streams.find("media.name") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ProgramRun pactl{{"/usr/bin/pactl", "list", "sink-inputs"},
                         {{"PULSE_SERVER", server.address}},
                         "",
                         dir_.path().string()};
        streams = RunProgram(pactl).standardOutput;
      }
    });
    const ProgramResult run = PlaySong(server.settings);
    looker.join();
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_NE(streams.find("media.name = \"song.wav\""), std::string::npos) << streams;
    EXPECT_NE(streams.find("media.role = \"music\""), std::string::npos) << streams;
    EXPECT_NE(streams.find("application.name = \"wavfeed\""), std::string::npos) << streams;
  }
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
    EXPECT_EQ(ReportValue(Report(), "output"), "\"alsa\"") << Report();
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
        run.standardError.ends_with("): play silently with -o null (WAVFEED_OUTPUT=null), or to "
                                    "a file with -o song-copy.wav\n"))
        << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1);
  }
}

struct LostServerCase {
  const char* name;
  ServerKind server;
  const char* lastLine;  // what the program says last on standard error
};

void PrintTo(const LostServerCase& lost, std::ostream* out) { *out << lost.name; }

class LostServerTest : public SoundServerTest,
                       public ::testing::WithParamInterface<LostServerCase> {};

// Buffers of 0.512 s at 8000 Hz: the server killed by its pid while the song plays ends the run
// within a buffer, with status 3 and one line, the terminal's screen left as it was.
TEST_P(LostServerTest, AServerKilledMidPlayEndsTheRunWithinABuffer) {
  RandomFile(PathOf("song.wav"), 8000, 20 * 8000);
  RunningServer server(GetParam().server, 8000);
  std::chrono::steady_clock::time_point killedAt{};
  std::thread killer([&] {
    if (AwaitTheStream(server.address)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      killedAt = std::chrono::steady_clock::now();
      kill(server.serving, SIGKILL);
    }
  });
  const ProgramResult run = PlaySong(server.settings);
  const auto endedAt = std::chrono::steady_clock::now();
  killer.join();
  ASSERT_NE(killedAt, std::chrono::steady_clock::time_point{}) << "the stream never showed";
  EXPECT_EQ(run.exitStatus, 3) << run.standardError << SanitizerReports();
  EXPECT_TRUE(run.standardError.ends_with(GetParam().lastLine)) << run.standardError;
  EXPECT_LT(endedAt - killedAt, std::chrono::milliseconds(1000));
  EXPECT_TRUE(run.standardOutput.starts_with(OpeningLines("song.wav") + DEFAULT_BUFFER_LINE))
      << run.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LostServerTest,
    ::testing::Values(LostServerCase{"PulseAudio", ServerKind::PULSE_AUDIO,
                                     "wavfeed: sound output lost: Connection terminated\n"},
                      LostServerCase{"PipeWireOwnProtocol", ServerKind::PIPEWIRE,
                                     "wavfeed: sound output lost: connection error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that freezes (stopped, here) answers nothing more: one SIGTERM still ends the run at
// once, by that signal, the driver's thread let go of the stream it waits on.
TEST_F(SoundServerTest, OneSignalEndsTheRunWhileTheServerIsFrozen) {
  RandomFile(PathOf("song.wav"), 8000, 20 * 8000);
  PulseServer server(8000);
  std::atomic<bool> frozen{false};
  std::thread freezer([&] {
    if (AwaitTheStream(server.Address())) {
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

// A server that freezes between the program's connection and its stream (the song a FIFO whose
// writer freezes the server before it writes) never answers the stream: the driver's first Play
// gives up after 5 s, with status 3 and one line. Three chunks and a bit: the program waits for
// the driver's flip, and the whole song fits in the FIFO.
TEST_F(SoundServerTest, AServerFrozenBeforeTheStreamEndsTheRunAtItsFirstAnswer) {
  const struct {
    const char* label;
    ServerKind server;
    const char* standardError;
  } cases[] = {
      {"PulseAudio", ServerKind::PULSE_AUDIO,
       "wavfeed: sound output failed: the PulseAudio server did not answer within 5 s\n"},
      {"PipeWire's own protocol", ServerKind::PIPEWIRE,
       "wavfeed: sound output failed: the PipeWire server did not link the stream to a sink "
       "within 5 s\n"},
  };
  const std::string song = PathOf("song.wav");
  const std::string data = RandomSamples((3 * CHUNK_BYTES + 1000) / BYTES_PER_FRAME, 1);
  ASSERT_EQ(mkfifo(song.c_str(), 0600), 0);
  for (const auto& frozen : cases) {
    SCOPED_TRACE(frozen.label);
    const RunningServer server(frozen.server, 8000);
    const ContinuedAtTheEnd thawed(server.serving);
    std::thread writer([&] {
      const int fd = open(song.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        return;
      }
      kill(server.serving, SIGSTOP);
      const std::string bytes = tools::WavHeader({2, 8000, 16}, data.size()) + data;
      const bool written =
          write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      close(fd);
      EXPECT_TRUE(written);
    });
    const auto startedAt = std::chrono::steady_clock::now();
    const ProgramResult run = PlaySong(server.settings);
    const auto took = std::chrono::steady_clock::now() - startedAt;
    writer.join();
    EXPECT_EQ(run.exitStatus, 3) << run.standardError << SanitizerReports();
    EXPECT_EQ(run.standardError, frozen.standardError);
    EXPECT_GT(took, 5s);
    EXPECT_LT(took, 8s);
  }
}

struct FrozenServerCase {
  const char* name;
  ServerKind server;
};

void PrintTo(const FrozenServerCase& server, std::ostream* out) { *out << server.name; }

class FrozenServerTest : public SoundServerTest,
                         public ::testing::WithParamInterface<FrozenServerCase> {};

// A server frozen by its pid while the song plays (for PipeWire's pulse socket, pipewire-pulse;
// for its own protocol, pipewire) answers nothing more and takes no more sound, and the library
// would wait for it for ever: 10 s after the last
// sound it took, the run ends with status 3 and one line, the terminal put back as found and the
// screen as it stood.
TEST_P(FrozenServerTest, AServerFrozenMidPlayEndsTheRunAsStalled) {
  RandomFile(PathOf("song.wav"), 8000, 30 * 8000);
  const RunningServer server(GetParam().server, 8000);
  const pid_t serving = server.serving;
  std::unique_ptr<PaneProgram> program = PlayOnATerminal(server.settings);
  ASSERT_TRUE(found_) << "the job-control shell did not start";
  ASSERT_TRUE(AwaitTheStream(server.address)) << "the stream never showed";
  std::this_thread::sleep_for(300ms);

  const ContinuedAtTheEnd thawed(serving);
  const std::int64_t frozenAtNs = NowNs();
  ASSERT_EQ(kill(serving, SIGSTOP), 0);
  const std::optional<TerminalRecord> end = program->Record("end", 20s);

  ASSERT_TRUE(end) << "still running; the screen shows:\n" << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 3") << program->StandardError() << SanitizerReports();
  EXPECT_EQ(program->StandardError(),
            "wavfeed: sound output stalled: the sound server has not taken sound for 10 s\n");
  // The last sound taken came at most a buffer (0.512 s) before the freeze.
  const auto frozenFor = std::chrono::nanoseconds(end->atNs - frozenAtNs);
  EXPECT_GT(frozenFor, 9s);
  EXPECT_LT(frozenFor, 12s);
  ExpectTerminalAsFound(*program, *end);
  EXPECT_TRUE(
      std::regex_match(program->pane().ScreenText(), std::regex("^" + PlayingScreen("song.wav"))))
      << program->pane().ScreenText();
}

INSTANTIATE_TEST_SUITE_P(Servers, FrozenServerTest,
                         ::testing::Values(FrozenServerCase{"PulseAudio", ServerKind::PULSE_AUDIO},
                                           FrozenServerCase{"PipeWire", ServerKind::PIPEWIRE_PULSE},
                                           FrozenServerCase{"PipeWireOwnProtocol",
                                                            ServerKind::PIPEWIRE}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the program's own running time counts towards a stall, not the time it spends stopped.
// With the server frozen, the program runs 3 s, is stopped by SIGSTOP for 12 s, runs 3 s more:
// 18 s of the clock, 6 s of its own. It is stopped again while the server goes on (a server
// frozen for long makes up for the time at once, faster than the program could refill), and
// once continued plays to its end, every byte heard in order, the pauses aside.
TEST_F(SoundServerTest, TheProgramsOwnStopIsNoStall) {
  const std::string data = NoZeroByteFile(PathOf("song.wav"), 8000, 3 * 8000);
  PulseServer server(8000);
  MonitorCapture monitor(server);
  std::unique_ptr<PaneProgram> program = PlayOnATerminal({{"PULSE_SERVER", server.Address()}});
  ASSERT_TRUE(found_) << "the job-control shell did not start";
  ASSERT_TRUE(AwaitTheStream(server.Address())) << "the stream never showed";
  std::this_thread::sleep_for(300ms);
  auto stop = [&](int count) {
    ASSERT_EQ(kill(program->Pid(), SIGSTOP), 0);
    ASSERT_TRUE(program->Record("stopped-" + std::to_string(count)))
        << "SIGSTOP did not stop the program";
  };

  {
    const ContinuedAtTheEnd thawed(server.Pid());
    ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(3s);
    stop(1);
    std::this_thread::sleep_for(12s);
    program->Continue(1, found_->settings);
    std::this_thread::sleep_for(3s);
    stop(2);
  }
  std::this_thread::sleep_for(2s);
  program->Continue(2, found_->settings);
  const std::optional<TerminalRecord> end = program->Record("end", 20s);
  const std::string capture = monitor.Stop();

  ASSERT_TRUE(end) << "still running; the screen shows:\n" << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 0") << program->StandardError() << SanitizerReports();
  EXPECT_EQ(program->StandardError(), "");
  EXPECT_EQ(CaptureFault(WithoutSilence(capture), data), "");
  ExpectTerminalAsFound(*program, *end);
}

}  // namespace
}  // namespace wavfeed::testing
