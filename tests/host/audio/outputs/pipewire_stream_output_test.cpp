#include "host/audio/outputs/pipewire_stream_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pipewire_sinks.h"
#include "support/pulse_server.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t RATE_HZ = 8000;
constexpr std::uint32_t BYTES_PER_SECOND = RATE_HZ * StreamTiming::BYTES_PER_FRAME;

// Frames that are not silence, so that the drain at the end waits for them.
std::vector<std::uint8_t> Sound(std::uint32_t bytes) { return std::vector<std::uint8_t>(bytes, 7); }

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private PipeWire at 8000 Hz for the whole suite, reached by PIPEWIRE_REMOTE.
class PipeWireOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new wavfeed::testing::PipeWireServer(RATE_HZ);
    setenv("PIPEWIRE_REMOTE", server_->NativeSocketPath().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    unsetenv("PIPEWIRE_REMOTE");
  }

  static std::unique_ptr<PipeWireConnection> Connect(const std::string& nodeName = "") {
    auto connected = PipeWireConnection::Connect(nodeName);
    if (auto* refusal = std::get_if<PipeWireRefusal>(&connected)) {
      ADD_FAILURE() << refusal->why;
      return nullptr;
    }
    return std::get<0>(std::move(connected));
  }

  static wavfeed::testing::PipeWireServer* server_;
};

wavfeed::testing::PipeWireServer* PipeWireOutputTest::server_ = nullptr;

// Buffers of 0.128 s: each Play returns when the server has taken the buffer but for the sound
// the sink holds, so that six of them last five buffers and a bit, not less; at the end the
// drain lets the last of them out, and nothing ran short on the way.
TEST_F(PipeWireOutputTest, PlayKeepsTheServersPaceAndTheDrainLetsTheLastBufferOut) {
  auto connection = Connect();
  ASSERT_NE(connection, nullptr);
  const std::uint32_t bufferBytes = BYTES_PER_SECOND * 128 / 1000;
  auto output = connection->OpenOutput({RATE_HZ, bufferBytes, "song.wav"});
  const std::vector<std::uint8_t> buffer = Sound(bufferBytes);
  ASSERT_EQ(output->Play(buffer), std::nullopt);  // the first waits for the link, too
  const Clock::time_point start = Clock::now();
  for (int played = 1; played < 6; ++played) {
    ASSERT_EQ(output->Play(buffer), std::nullopt);
  }
  const double playing = SecondsSince(start);
  EXPECT_GT(playing, 5 * 0.128 * 0.8);
  EXPECT_LT(playing, 5 * 0.128 + 0.3);
  const Clock::time_point drainStart = Clock::now();
  output->Interrupt();  // as the driver stops
  EXPECT_EQ(output->Finish(true), std::nullopt);
  // What the sink held: about the guard, at most a buffer.
  EXPECT_GT(SecondsSince(drainStart), 0.01);
  EXPECT_LT(SecondsSince(drainStart), 0.128 + 0.1);
  EXPECT_EQ(output->DeviceUnderruns(), 0u);
}

// Interrupt on another thread ends a Play that waits for a buffer of 2 s at once, and every later
// Play returns at once; cut, the stream ends without letting out what the server held.
TEST_F(PipeWireOutputTest, InterruptEndsAWaitingPlayAndTheCutIsPrompt) {
  auto connection = Connect();
  ASSERT_NE(connection, nullptr);
  const std::uint32_t bufferBytes = 2 * BYTES_PER_SECOND;
  auto output = connection->OpenOutput({RATE_HZ, bufferBytes, "song.wav"});
  const std::vector<std::uint8_t> buffer = Sound(bufferBytes);
  ASSERT_EQ(output->Play(buffer), std::nullopt);
  std::future<Clock::time_point> interrupted = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(300ms);
    output->Interrupt();
    return Clock::now();
  });
  EXPECT_EQ(output->Play(buffer), std::nullopt);
  const Clock::time_point returnedAt = Clock::now();
  EXPECT_LT(returnedAt - interrupted.get(), 100ms);
  EXPECT_EQ(output->Play(buffer), std::nullopt);
  EXPECT_LT(Clock::now() - returnedAt, 10ms);
  const Clock::time_point cutStart = Clock::now();
  EXPECT_EQ(output->Finish(false), std::nullopt);
  EXPECT_LT(Clock::now() - cutStart, 250ms);
}

// The sinks as a list of the devices shows them: the private PipeWire's one null sink, which the
// session manager made the default.
TEST_F(PipeWireOutputTest, TheSinksAreListedWithTheDefaultMarked) {
  const auto listed = ListPipeWireSinks();
  ASSERT_TRUE(std::holds_alternative<std::vector<ListedDevice>>(listed))
      << std::get<Failure>(listed).sentence;
  const auto& sinks = std::get<std::vector<ListedDevice>>(listed);
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(sinks[0].name, "capture");
  EXPECT_FALSE(sinks[0].description.empty());
  EXPECT_TRUE(sinks[0].isDefault);
}

// A node the device setting names is found by its node.name, and one the server lacks refused.
TEST_F(PipeWireOutputTest, TheNamedNodeMustExist) {
  EXPECT_NE(Connect("capture"), nullptr);
  auto refused = PipeWireConnection::Connect("speakers");
  ASSERT_TRUE(std::holds_alternative<PipeWireRefusal>(refused));
  EXPECT_EQ(std::get<PipeWireRefusal>(refused).why, "the server has no node named speakers");
  EXPECT_FALSE(std::get<PipeWireRefusal>(refused).noServer);
}

// No server on the socket: the listing fails with one sentence, and the connection tells that
// nothing is there at all, which the system's output passes over without a word.
TEST(PipeWireAbsentTest, NothingOnTheSocketIsNoServer) {
  setenv("PIPEWIRE_REMOTE", "/nonexistent/pipewire-0", 1);
  const auto listed = ListPipeWireSinks();
  auto refused = PipeWireConnection::Connect("");
  unsetenv("PIPEWIRE_REMOTE");
  ASSERT_TRUE(std::holds_alternative<Failure>(listed));
  EXPECT_EQ(std::get<Failure>(listed),
            Failure::LoadFailed("no server answers at /nonexistent/pipewire-0"));
  ASSERT_TRUE(std::holds_alternative<PipeWireRefusal>(refused));
  EXPECT_TRUE(std::get<PipeWireRefusal>(refused).noServer);
}

}  // namespace
}  // namespace wavfeed::host::audio
