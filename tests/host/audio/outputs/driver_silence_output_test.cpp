// The driver's own silence through the outputs of real servers, a private PulseAudio and a
// private PipeWire by its own protocol, each at 8000 Hz: once the sound before it is heard the
// stream stops (the mixer shows it corked) and the clock paces the silence; the sound after it
// starts the stream again and is heard whole, with no underrun either side.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <random>
#include <thread>
#include <variant>
#include <vector>

#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pulse_connection.h"
#include "host/audio/outputs/stream_timing.h"
#include "support/program_run.h"
#include "support/pulse_server.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wavfeed::testing::MonitorCapture;
using wavfeed::testing::PipeWireServer;
using wavfeed::testing::PulseServer;

constexpr std::uint16_t RATE_HZ = 8000;
constexpr std::uint32_t BYTES_PER_SECOND = RATE_HZ * StreamTiming::BYTES_PER_FRAME;

// Random bytes none of which is 0, so that the silence around them can be taken out of a
// recording byte by byte.
std::vector<std::uint8_t> Sound(std::uint32_t bytes, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> sound(bytes);
  for (std::uint8_t& byte : sound) {
    byte = static_cast<std::uint8_t>(1 + generator() % 255);
  }
  return sound;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One private server, its system reached as the program reaches it, and what records its sink:
// none where the sink rewinds, whose monitor may hold what it mixed ahead and took back.
struct ServerUnderTest {
  std::optional<PulseServer> pulse;
  std::optional<PipeWireServer> pipeWire;
  std::unique_ptr<SoundSystem> system;
  std::unique_ptr<MonitorCapture> monitor;

  std::string PulseAddress() const { return pulse ? pulse->Address() : pipeWire->Address(); }
};

struct SilenceCase {
  const char* name;
  void (*start)(ServerUnderTest& server);
};

void PrintTo(const SilenceCase& sample, std::ostream* out) { *out << sample.name; }

void StartPulseAudio(ServerUnderTest& server, PulseServer::Sink sink) {
  server.pulse.emplace(RATE_HZ, std::nullopt, sink);
  setenv("PULSE_SERVER", server.pulse->Address().c_str(), 1);
  auto connected = PulseConnection::Connect("");
  unsetenv("PULSE_SERVER");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PulseConnection>>(connected))
      << std::get<Failure>(connected).sentence;
  server.system = std::get<std::unique_ptr<PulseConnection>>(std::move(connected));
  if (sink == PulseServer::Sink::WITHOUT_REWINDS) {
    server.monitor = std::make_unique<MonitorCapture>(*server.pulse);
  }
}

void StartPipeWire(ServerUnderTest& server) {
  server.pipeWire.emplace(RATE_HZ);
  setenv("PIPEWIRE_REMOTE", server.pipeWire->NativeSocketPath().c_str(), 1);
  auto connected = PipeWireConnection::Connect("");
  unsetenv("PIPEWIRE_REMOTE");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PipeWireConnection>>(connected))
      << std::get<PipeWireRefusal>(connected).why;
  server.system = std::get<std::unique_ptr<PipeWireConnection>>(std::move(connected));
  server.monitor = std::make_unique<MonitorCapture>(*server.pipeWire);
}

// Whether the mixer shows the server's one stream corked.
bool StreamCorked(const ServerUnderTest& server) {
  const wavfeed::testing::ProgramResult listed =
      wavfeed::testing::RunProgram({{"/usr/bin/pactl", "list", "sink-inputs"},
                                    {{"PULSE_SERVER", server.PulseAddress()}},
                                    "",
                                    ""});
  return listed.standardOutput.find("Corked: yes") != std::string::npos;
}

class DriverSilenceOutputTest : public ::testing::TestWithParam<SilenceCase> {
 protected:
  void SetUp() override {
    GetParam().start(server_);
    ASSERT_NE(server_.system, nullptr);
  }

  ServerUnderTest server_;
};

// Buffers of 0.128 s: four of sound, a second of the driver's silence, four of sound, and the
// final silence. The silence lasts its time by the clock, without drift, the stream corked for
// it; the sound after it is all heard, in order; the end, with the stream stopped, lets nothing
// out and is at once.
TEST_P(DriverSilenceOutputTest, SoundAfterTheSilenceIsHeardWholeAndNothingRunsShort) {
  const std::uint32_t bufferBytes = BYTES_PER_SECOND * 128 / 1000;
  auto output = server_.system->OpenOutput({RATE_HZ, bufferBytes, "song.wav"});
  const std::vector<std::uint8_t> silence(bufferBytes, 0);
  std::vector<std::uint8_t> heard;
  auto playSound = [&](std::uint32_t seed) {
    for (int played = 0; played < 4; ++played) {
      const std::vector<std::uint8_t> sound = Sound(bufferBytes, seed + played);
      ASSERT_EQ(output->Play(sound), std::nullopt);
      heard.insert(heard.end(), sound.begin(), sound.end());
    }
  };
  playSound(1);
  const Clock::time_point silenceStart = Clock::now();
  bool corkedMidway = false;
  for (int played = 0; played < 8; ++played) {
    ASSERT_EQ(output->PlaySilence(silence), std::nullopt);
    if (played == 5) {
      corkedMidway = StreamCorked(server_);
    }
  }
  const double silent = SecondsSince(silenceStart);
  EXPECT_TRUE(corkedMidway) << "the stream went on through the driver's silence";
  EXPECT_GT(silent, 8 * 0.128 - 0.1);
  EXPECT_LT(silent, 8 * 0.128 + 0.1);
  playSound(5);
  EXPECT_FALSE(StreamCorked(server_)) << "the sound did not start the stream again";
  for (int played = 0; played < 4; ++played) {
    ASSERT_EQ(output->PlaySilence(silence), std::nullopt);
  }
  output->Interrupt();  // as the driver stops
  const Clock::time_point finishStart = Clock::now();
  EXPECT_EQ(output->Finish(true), std::nullopt);
  EXPECT_LT(SecondsSince(finishStart), 0.05);
  EXPECT_EQ(output->DeviceUnderruns(), 0u);
  output.reset();

  if (server_.monitor == nullptr) {
    return;
  }
  std::string capture = server_.monitor->Stop(1000);
  capture.erase(std::remove(capture.begin(), capture.end(), '\0'), capture.end());
  EXPECT_TRUE(capture == std::string(heard.begin(), heard.end()))
      << "recorded " << capture.size() << " sound bytes of " << heard.size();
}

// Buffers of 1 s: a PlaySilence that waits by the clock, the stream stopped, returns within
// 100 ms of an Interrupt on another thread, and the cut after it is prompt.
TEST_P(DriverSilenceOutputTest, InterruptEndsAWaitForTheClockAtOnce) {
  auto output = server_.system->OpenOutput({RATE_HZ, BYTES_PER_SECOND, "song.wav"});
  const std::vector<std::uint8_t> silence(BYTES_PER_SECOND, 0);
  for (std::uint32_t seed : {1, 2}) {
    ASSERT_EQ(output->Play(Sound(BYTES_PER_SECOND, seed)), std::nullopt);
  }
  for (int played = 0; played < 2; ++played) {
    ASSERT_EQ(output->PlaySilence(silence), std::nullopt);
  }
  std::future<Clock::time_point> interrupted = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    output->Interrupt();
    return Clock::now();
  });
  EXPECT_EQ(output->PlaySilence(silence), std::nullopt);
  const Clock::time_point returnedAt = Clock::now();
  EXPECT_TRUE(StreamCorked(server_)) << "the stream was not stopped by the third buffer";
  EXPECT_LT(returnedAt - interrupted.get(), 100ms);
  const Clock::time_point cutStart = Clock::now();
  EXPECT_EQ(output->Finish(false), std::nullopt);
  EXPECT_LT(SecondsSince(cutStart), 0.1);
  EXPECT_EQ(output->DeviceUnderruns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DriverSilenceOutputTest,
    ::testing::Values(SilenceCase{"PulseAudio",
                                  [](ServerUnderTest& server) {
                                    StartPulseAudio(server, PulseServer::Sink::WITHOUT_REWINDS);
                                  }},
                      SilenceCase{"PulseAudioRewinding",
                                  [](ServerUnderTest& server) {
                                    StartPulseAudio(server, PulseServer::Sink::WITH_REWINDS);
                                  }},
                      SilenceCase{"PipeWireOwnProtocol", StartPipeWire}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wavfeed::host::audio
