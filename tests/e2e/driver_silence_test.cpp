// The driver's own silence on real sound servers: the final wait after the last buffer, whose
// silence the program does not refill. The stream is stopped for it once its sound has been
// heard (the mixer shows it corked), without an underrun and with every byte heard; data that
// holds silence of its own is played as data, the stream never stopped for it; and a refill
// that comes a buffer late mid-song loses nothing after it.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/sound_server_support.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RATE_HZ = 44100;

// What the mixer showed of the program's stream, corked or playing, and when its answer came,
// counted from the run's start: the state it shows was so by then, and the sound had not begun
// before the run did.
struct StreamLook {
  Clock::duration at;
  bool corked;
};

// Looks at the server's streams (pactl list sink-inputs, which shows PipeWire's own streams
// too) every 20 ms from construction until Stop, noting each look that found the program's.
class StreamLooker {
 public:
  explicit StreamLooker(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        ProgramRun pactl{
            {"/usr/bin/pactl", "list", "sink-inputs"}, {{"PULSE_SERVER", address_}}, "", ""};
        const std::string streams = RunProgram(pactl).standardOutput;
        const Clock::duration at = Clock::now() - begun_;
        if (const std::optional<bool> corked = ProgramsStreamCorked(streams)) {
          std::lock_guard guard(lock_);
          looks_.push_back({at, *corked});
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~StreamLooker() { Stop(); }
  StreamLooker(const StreamLooker&) = delete;
  StreamLooker& operator=(const StreamLooker&) = delete;

  std::vector<StreamLook> Stop() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    std::lock_guard guard(lock_);
    return looks_;
  }

 private:
  static std::optional<bool> ProgramsStreamCorked(const std::string& streams) {
    std::size_t at = 0;
    while ((at = streams.find("Sink Input #", at)) != std::string::npos) {
      const std::size_t end = streams.find("Sink Input #", at + 1);
      const std::string block = streams.substr(at, end - at);
      if (block.find("application.name = \"wavfeed\"") != std::string::npos) {
        return block.find("Corked: yes") != std::string::npos;
      }
      at = end;
    }
    return std::nullopt;
  }

  const std::string address_;
  const Clock::time_point begun_ = Clock::now();
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<StreamLook> looks_;
  std::thread thread_;
};

// The looks from the first that found the stream playing: a stream starts corked, until it is
// linked and holds its first sound.
std::vector<StreamLook> FromThePlaying(const std::vector<StreamLook>& looks) {
  const auto playing =
      std::find_if(looks.begin(), looks.end(), [](const StreamLook& look) { return !look.corked; });
  return {playing, looks.end()};
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string Described(const std::vector<StreamLook>& looks) {
  std::string text;
  for (const StreamLook& look : looks) {
    text += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(look.at).count()) +
            (look.corked ? " ms corked\n" : " ms playing\n");
  }
  return text;
}

double Seconds(std::size_t bytes) {
  return static_cast<double>(bytes) / (BYTES_PER_FRAME * double{RATE_HZ});
}

struct SilenceCase {
  const char* name;
  ServerKind kind;
};

void PrintTo(const SilenceCase& sample, std::ostream* out) { *out << sample.name; }

class DriverSilenceTest : public SoundServerTest,
                          public ::testing::WithParamInterface<SilenceCase> {
 protected:
  struct Run {
    ProgramResult result;
    std::string capture;
    std::vector<StreamLook> looks;
    double seconds;
  };
  Run PlayWatched(const RunningServer& server) {
    MonitorCapture monitor =
        server.pulse ? MonitorCapture(*server.pulse) : MonitorCapture(*server.pipeWire);
    StreamLooker looker(server.address);
    const Clock::time_point begun = Clock::now();
    Run run;
    run.result = PlaySong(server.settings);
    run.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    run.looks = FromThePlaying(looker.Stop());
    run.capture = monitor.Stop(2000);
    return run;
  }
  // Ended well, every byte of data heard, and nothing ran short, by the program's count or the
  // server's.
  void ExpectHeardWhole(const Run& run, const std::string& data) {
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.standardError << SanitizerReports();
    EXPECT_EQ(CaptureFault(run.capture, data), "");
    const std::string report = Report();
    EXPECT_EQ(ReportNumber(report, "underruns"), 0) << report;
    EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
  }
};

// The final wait lasts a second and two buffers: most of it the stream is corked, from soon
// after the last sound has been heard. Nothing ran short, every byte was heard, and the run ends
// no later than the wait does, with no drain after it.
TEST_P(DriverSilenceTest, TheStreamIsStoppedForTheFinalWaitOnceItsSoundIsHeard) {
  const std::string data = RandomFile(PathOf("song.wav"), RATE_HZ, RATE_HZ);
  const RunningServer server(GetParam().kind, RATE_HZ);
  const Run run = PlayWatched(server);

  ExpectHeardWhole(run, data);
  const double soundEnds = Seconds(data.size());
  const double waitEnds = soundEnds + 1.0 + 2 * Seconds(CHUNK_BYTES);
  ASSERT_FALSE(run.looks.empty()) << "the mixer never showed the stream playing";
  std::size_t corkedLooks = 0;
  for (const StreamLook& look : run.looks) {
    corkedLooks += look.corked ? 1 : 0;
    EXPECT_FALSE(look.corked && Seconds(look.at) < soundEnds) << "corked before the sound ended\n"
                                                              << Described(run.looks);
  }
  // Corked from three buffers after the sound to the stop call, looked at every 20 ms or so.
  EXPECT_GE(corkedLooks, 10u) << Described(run.looks);
  EXPECT_LT(run.seconds, waitEnds + 0.6);
}

// A second and a half of the file's own silence between two seconds of sound: played through
// the stream byte for byte, never corked before the final wait.
TEST_P(DriverSilenceTest, TheFilesOwnSilenceIsPlayedAsData) {
  const std::string sound = RandomSamples(RATE_HZ, 1);
  const std::string data = sound + std::string(3 * RATE_HZ / 2 * BYTES_PER_FRAME, '\0') + sound;
  tools::WriteWavFile(PathOf("song.wav"), {2, RATE_HZ, 16}, data);
  const RunningServer server(GetParam().kind, RATE_HZ);
  const Run run = PlayWatched(server);

  ExpectHeardWhole(run, data);
  ASSERT_FALSE(run.looks.empty()) << "the mixer never showed the stream playing";
  for (const StreamLook& look : run.looks) {
    EXPECT_FALSE(look.corked && Seconds(look.at) < Seconds(data.size()))
        << "corked while the file played\n"
        << Described(run.looks);
  }
}

// A program that misses the first flip (the byte already named buffer 1) refills buffer 1 a
// round late: it plays once as the driver's silence, mid-song, and every byte of the file is
// still heard, in order, the stream going on through that one buffer as through sound.
TEST_P(DriverSilenceTest, ALateRefillMidSongLosesNoLaterByte) {
  const std::string data = NoZeroByteFile(PathOf("song.wav"), RATE_HZ, 2 * RATE_HZ);
  const RunningServer server(GetParam().kind, RATE_HZ);
  Environment settings = server.settings;
  settings.emplace_back("WAVFEED_FIRST", "1");
  MonitorCapture monitor =
      server.pulse ? MonitorCapture(*server.pulse) : MonitorCapture(*server.pipeWire);
  const ProgramResult run = PlaySong(settings);
  const std::string capture = monitor.Stop(2000);

  EXPECT_EQ(run.exitStatus, 0) << run.standardError << SanitizerReports();
  EXPECT_TRUE(WithoutSilence(capture) == data)
      << "heard " << WithoutSilence(capture).size() << " sound bytes of " << data.size();
  const std::string report = Report();
  EXPECT_EQ(ReportNumber(report, "underruns"), 1) << report;
  EXPECT_EQ(ReportNumber(report, "deviceUnderruns"), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DriverSilenceTest,
    ::testing::Values(SilenceCase{"PulseAudio", ServerKind::PULSE_AUDIO},
                      SilenceCase{"PipeWirePulseSocket", ServerKind::PIPEWIRE_PULSE},
                      SilenceCase{"PipeWireOwnProtocol", ServerKind::PIPEWIRE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wavfeed::testing
