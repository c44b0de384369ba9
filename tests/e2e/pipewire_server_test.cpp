// The real program played through a private PipeWire, as a desktop's: its graph held at the
// file's rate, its sink's monitor recorded while the program plays through PipeWire's own
// protocol or its pulse socket, and compared with the file; and the servers that cannot play,
// refused at load.

#include "e2e/sound_server_support.h"
#include "support/alsa_file_device.h"

namespace wavfeed::testing {
namespace {

struct PipeWireCase {
  const char* name;
  std::uint32_t rateHz;
  // The settings that reach the server: its pulse socket, its own socket, or only the session's
  // runtime folder, as on a desktop.
  Environment (*settings)(const PipeWireServer& server);
  const char* output;                 // as the report names it
  bool anotherSinkIsDefault = false;  // a second sink, the default, that must not be played to
};

// Adds the null sink "decoy" and waits until the session manager has made it the default.
void MakeAnotherSinkTheDefault(const PipeWireServer& server) {
  const auto pactl = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/pactl");
    return RunProgram({std::move(arguments), {{"PULSE_SERVER", server.Address()}}, "", ""});
  };
  const std::string rate = "rate=" + std::to_string(server.RateHz());
  ASSERT_EQ(pactl({"load-module", "module-null-sink", "sink_name=decoy", rate}).exitStatus, 0);
  ASSERT_EQ(pactl({"set-default-sink", "decoy"}).exitStatus, 0);
  for (int tries = 0; tries < 200 && pactl({"get-default-sink"}).standardOutput != "decoy\n";
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(pactl({"get-default-sink"}).standardOutput, "decoy\n");
}

void PrintTo(const PipeWireCase& protocol, std::ostream* out) { *out << protocol.name; }

class PipeWirePlaybackTest : public SoundServerTest,
                             public ::testing::WithParamInterface<PipeWireCase> {};

// A desktop's PipeWire, its graph held at the file's rate, passes every byte: through
// pipewire-pulse to a program of the PulseAudio protocol, and through its own protocol.
TEST_P(PipeWirePlaybackTest, TheSinkPlaysEveryDataByteInOrderBitForBit) {
  const PipeWireCase& protocol = GetParam();
  const std::string data =
      RandomFile(PathOf("song.wav"), protocol.rateHz, 3 * std::size_t{protocol.rateHz});
  PipeWireServer server(protocol.rateHz);
  if (protocol.anotherSinkIsDefault) {
    MakeAnotherSinkTheDefault(server);
  }
  MonitorCapture monitor(server);

  const ProgramResult run = PlaySong(protocol.settings(server));
  // PipeWire hands a recording on in larger pieces: what was played shows later.
  const std::string capture = monitor.Stop(2000);

  EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
  EXPECT_EQ(run.standardError, "") << "the server was there to be found";
  EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
  EXPECT_EQ(CaptureFault(capture, data), "");
  const std::string report = Report();
  EXPECT_EQ(ReportValue(report, "output"), std::string("\"") + protocol.output + "\"") << report;
  EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, PipeWirePlaybackTest,
    ::testing::Values(PipeWireCase{"PulseSocketNamedByPulseServerOverTheSessionsPipeWire", 44100,
                                   [](const PipeWireServer& server) -> Environment {
                                     return {{"PULSE_SERVER", server.Address()},
                                             {"XDG_RUNTIME_DIR", server.RuntimeFolder()}};
                                   },
                                   "pulse"},
                      PipeWireCase{"OwnProtocol", 44100,
                                   [](const PipeWireServer& server) -> Environment {
                                     return {{"WAVFEED_OUTPUT", "pipewire"},
                                             {"PIPEWIRE_REMOTE", server.NativeSocketPath()}};
                                   },
                                   "pipewire"},
                      PipeWireCase{"OwnProtocolAt8000HzToTheNamedSinkNotTheDefault", 8000,
                                   [](const PipeWireServer& server) -> Environment {
                                     return {{"WAVFEED_OUTPUT", "pipewire"},
                                             {"WAVFEED_DEVICE", "capture"},
                                             {"PIPEWIRE_REMOTE", server.NativeSocketPath()}};
                                   },
                                   "pipewire", true},
                      PipeWireCase{"TheDefaultOutputOnAPipeWireMachine", 48000,
                                   [](const PipeWireServer& server) -> Environment {
                                     return {{"XDG_RUNTIME_DIR", server.RuntimeFolder()}};
                                   },
                                   "pipewire"}),
    [](const auto& info) { return std::string(info.param.name); });

// A PipeWire without a session manager would never link the stream to a sink: the load says so,
// and the system's output plays through the next system instead; a node the device setting names
// that the server does not have shows at load too.
TEST_F(SoundServerTest, APipeWireThatCannotPlayIsRefusedAtLoad) {
  const struct {
    const char* label;
    bool withSessionManager;
    const char* device;  // WAVFEED_DEVICE
    const char* output;
    int exitStatus;
    const char* standardError;
  } cases[] = {
      {"no session manager", false, nullptr, "pipewire", 3,
       "wavfeed: no sound output can be had (PipeWire: the server has no session manager to link "
       "the stream): play silently with -o null (WAVFEED_OUTPUT=null), or to a file with -o "
       "song-copy.wav\n"},
      {"no session manager, the system's output", false, nullptr, "device", 0,
       "wavfeed: the PipeWire output cannot be had (the server has no session manager to link the "
       "stream): playing through the ALSA device default\n"},
      {"no such node", true, "speakers", "pipewire", 3,
       "wavfeed: no sound output can be had (PipeWire: the server has no node named speakers): "
       "play silently with -o null (WAVFEED_OUTPUT=null), or to a file with -o song-copy.wav\n"},
  };
  const std::string data = RandomFile(PathOf("song.wav"), 8000, 8000);
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.label);
    PipeWireServer server(8000, refused.withSessionManager);
    AlsaFileDevice alsa;
    // No PulseAudio server, told by libpulse's configuration: PULSE_SERVER would make the
    // system's output pass PipeWire over.
    Environment settings = {{"WAVFEED_OUTPUT", refused.output},
                            {"WAVFEED_PACE", "lockstep"},
                            {"PIPEWIRE_REMOTE", server.NativeSocketPath()},
                            {"PULSE_CLIENTCONFIG", NoPulseAudioConfig()},
                            {"HOME", alsa.Home()}};
    if (refused.device != nullptr) {
      settings.emplace_back("WAVFEED_DEVICE", refused.device);
    }
    const ProgramResult run = PlaySong(settings);
    EXPECT_EQ(run.exitStatus, refused.exitStatus) << run.standardError << SanitizerReports();
    EXPECT_EQ(run.standardError, refused.standardError);
    if (refused.exitStatus == 0) {
      EXPECT_EQ(CaptureFault(ReadWholeFile(alsa.RecordingPath()), data), "");
    }
  }
}

// The program stopped for a second while it plays (SIGSTOP, then fg as a shell does): the
// graph's cycles meanwhile play none of the stream, which the report counts as the server's
// underrun; continued, it plays on to its end, every byte heard in order, the pause aside.
TEST_F(SoundServerTest, CyclesWithoutTheStreamAreCountedAsTheServersUnderrun) {
  const std::string data = NoZeroByteFile(PathOf("song.wav"), 8000, 3 * 8000);
  PipeWireServer server(8000);
  MonitorCapture monitor(server);
  std::unique_ptr<PaneProgram> program =
      PlayOnATerminal({{"WAVFEED_OUTPUT", "pipewire"},
                       {"PIPEWIRE_REMOTE", server.NativeSocketPath()},
                       {"WAVFEED_REPORT", PathOf("report.json")}});
  ASSERT_TRUE(found_) << "the job-control shell did not start";
  ASSERT_TRUE(AwaitTheStream(server.Address())) << "the stream never showed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(program->Pid(), SIGSTOP), 0);
  ASSERT_TRUE(program->Record("stopped-1")) << "SIGSTOP did not stop the program";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  program->Continue(1, found_->settings);
  const std::optional<TerminalRecord> end = program->Record("end", std::chrono::seconds(20));
  const std::string capture = monitor.Stop(2000);

  ASSERT_TRUE(end) << "still running; the screen shows:\n" << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 0") << program->StandardError() << SanitizerReports();
  EXPECT_EQ(CaptureFault(WithoutSilence(capture), data), "");
  const std::string report = Report();
  EXPECT_GE(ReportNumber(report, "deviceUnderruns"), 1) << report;
}

}  // namespace
}  // namespace wavfeed::testing
