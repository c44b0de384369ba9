// The real program on a PulseAudio sink it shares, as a desktop's sound is shared: beside another
// player's stream at a short latency, which makes the sink's latency as short (a mixer's level
// meter on the monitor does the same), and as one of sixteen of its own at once. Each on a sink
// that rewinds (PulseAudio's default) and on one that does not (Bluetooth, tunnel and tsched=0
// sinks): the server reports no underrun of any of the program's streams, and where the monitor
// can be trusted (the sink without rewinds) it holds every byte of the file.

#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/played_sound.h"
#include "support/pulse_server.h"

namespace wavfeed::testing {
namespace {

using Sink = PulseServer::Sink;

constexpr std::uint32_t RATE_HZ = 44100;
constexpr std::size_t SONG_FRAMES = 4 * RATE_HZ;
constexpr int CONCURRENT_PLAYERS = 16;

const char* SinkName(Sink sink) {
  return sink == Sink::WITH_REWINDS ? "Rewinding" : "NotRewinding";
}

class SharedSinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UnsetTheTestersSoundChoices(); }

  std::string PathOf(const std::string& name) const { return dir_ / name; }

  // Plays song.wav through the server, its report written to reportName.
  ProgramResult PlaySong(const PulseServer& server, const std::string& reportName) const {
    Environment settings = {{"PULSE_SERVER", server.Address()},
                            {"WAVFEED_REPORT", PathOf(reportName)}};
    for (auto& setting : SanitizerSettings(PathOf(SANITIZER_LOG))) {
      settings.push_back(std::move(setting));
    }
    return RunProgram(
        {{WAVFEED_BINARY, "song.wav"}, std::move(settings), "", dir_.path().string()});
  }

  void ExpectPlayedWithoutUnderrun(const ProgramResult& run, const std::string& reportName) const {
    EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReportsIn(dir_.path());
    EXPECT_EQ(run.standardError, "");
    const std::string report = ReadWholeFile(PathOf(reportName));
    EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << "the server's own count\n" << report;
    EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
  }

  TempDir dir_;
};

// Another player's stream of silence: mixed in, it leaves every byte of the program's as it was.
class OtherStream {
 public:
  OtherStream(const PulseServer& server, int latencyMs, const std::string& folder)
      : process_(StartProgram(
            {"/usr/bin/pacat", "--playback", "--latency-msec=" + std::to_string(latencyMs),
             "--format=s16le", "--rate=" + std::to_string(server.RateHz()), "--channels=2",
             "/dev/zero"},
            {{"PULSE_SERVER", server.Address()}}, folder + "/pacat.out", folder + "/pacat.err")) {}
  ~OtherStream() { EndProcess(process_); }
  OtherStream(const OtherStream&) = delete;
  OtherStream& operator=(const OtherStream&) = delete;

 private:
  StartedProcess process_;
};

// Waits, up to four seconds, until the server plays a stream; false when none came.
bool AwaitAStream(const PulseServer& server) {
  for (int tries = 0; tries < 200; ++tries) {
    ProgramRun pactl{{"/usr/bin/pactl", "list", "short", "sink-inputs"},
                     {{"PULSE_SERVER", server.Address()}},
                     "",
                     ""};
    if (!RunProgram(pactl).standardOutput.empty()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct BesideCase {
  Sink sink;
  int latencyMs;  // the other stream's, as pacat --latency-msec asks for it
};

void PrintTo(const BesideCase& beside, std::ostream* out) {
  *out << SinkName(beside.sink) << " beside " << beside.latencyMs << " ms";
}

class BesideAnotherStreamTest : public SharedSinkTest,
                                public ::testing::WithParamInterface<BesideCase> {};

TEST_P(BesideAnotherStreamTest, TheServerReportsNoUnderrunAndTheSinkPlaysEveryByte) {
  const BesideCase& beside = GetParam();
  const std::string data = RandomFile(PathOf("song.wav"), RATE_HZ, SONG_FRAMES);
  PulseServer server(RATE_HZ, std::nullopt, beside.sink);
  const OtherStream other(server, beside.latencyMs, dir_.path().string());
  ASSERT_TRUE(AwaitAStream(server)) << "the other stream never showed";
  MonitorCapture monitor(server);

  const ProgramResult run = PlaySong(server, "report.json");
  const std::string capture = monitor.Stop();

  ExpectPlayedWithoutUnderrun(run, "report.json");
  EXPECT_EQ(run.standardOutput, PlayedTranscript(data.size()));
  if (beside.sink == Sink::WITHOUT_REWINDS) {
    EXPECT_EQ(CaptureFault(capture, data), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Latencies, BesideAnotherStreamTest,
    ::testing::Values(BesideCase{Sink::WITHOUT_REWINDS, 20}, BesideCase{Sink::WITHOUT_REWINDS, 50},
                      BesideCase{Sink::WITHOUT_REWINDS, 100}, BesideCase{Sink::WITH_REWINDS, 20},
                      BesideCase{Sink::WITH_REWINDS, 50}, BesideCase{Sink::WITH_REWINDS, 100}),
    [](const auto& info) {
      return std::string(SinkName(info.param.sink)) + "Beside" +
             std::to_string(info.param.latencyMs) + "ms";
    });

class ConcurrentPlayersTest : public SharedSinkTest, public ::testing::WithParamInterface<Sink> {};

// Sixteen runs started together, each with its report: every stream mixed with fifteen others.
TEST_P(ConcurrentPlayersTest, SixteenAtOnceReportNoUnderrun) {
  RandomFile(PathOf("song.wav"), RATE_HZ, SONG_FRAMES);
  PulseServer server(RATE_HZ, std::nullopt, GetParam());
  std::vector<ProgramResult> runs(CONCURRENT_PLAYERS);
  std::vector<std::thread> players;
  for (int player = 0; player < CONCURRENT_PLAYERS; ++player) {
    players.emplace_back([&, player] {
      runs[player] = PlaySong(server, "report-" + std::to_string(player) + ".json");
    });
  }
  for (std::thread& player : players) {
    player.join();
  }
  for (int player = 0; player < CONCURRENT_PLAYERS; ++player) {
    SCOPED_TRACE("player " + std::to_string(player));
    ExpectPlayedWithoutUnderrun(runs[player], "report-" + std::to_string(player) + ".json");
  }
}

INSTANTIATE_TEST_SUITE_P(Sinks, ConcurrentPlayersTest,
                         ::testing::Values(Sink::WITHOUT_REWINDS, Sink::WITH_REWINDS),
                         [](const auto& info) { return std::string(SinkName(info.param)); });

}  // namespace
}  // namespace wavfeed::testing
