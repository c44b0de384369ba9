// SDL's dummy driver stands in for a sound server: it takes frames at the real pace.

#include "host/audio/sdl_device_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/audio/driver_test_program.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The span views the string's own bytes without a copy, so the string must outlive each use of it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class SdlDeviceOutputTest : public ::testing::Test {
 protected:
  // SDL reads the variable when its audio starts, so it has to be set before a test probes; the 1
  // replaces a value already in the environment.
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }

  // ASSERT macros can't be used in a function that returns a value, so a failed probe is recorded
  // here and gives null, which callers check before they go on.
  std::unique_ptr<SdlAudio> ProbeOrFail() {
    auto probed = SdlAudio::Probe();
    if (auto* error = std::get_if<std::string>(&probed)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<SdlAudio>>(probed));
  }
};

struct FramesCase {
  std::uint32_t bufferBytes;
  std::uint16_t rateHz;
  std::uint32_t deviceFrames;
};

TEST_F(SdlDeviceOutputTest, DeviceRequestsAre4096FramesUnlessTheyWouldLastTooLong) {
  // A frame is 4 bytes. At 22050 Hz, 4096 frames would last 186 ms, so 2048 (93 ms) are expected;
  // 1024 bytes hold just 256 frames, and at 5 Hz the request is still one frame.
  const FramesCase cases[] = {
      {16384, 44100, 4096}, {32736, 48000, 4096}, {16384, 65535, 4096}, {16384, 22050, 2048},
      {16384, 8000, 512},   {1024, 44100, 256},   {16, 44100, 4},       {16384, 5, 1},
  };
  for (const FramesCase& frames : cases) {
    EXPECT_EQ(SdlDeviceOutput::DeviceFrames(frames.bufferBytes, frames.rateHz), frames.deviceFrames)
        << frames.bufferBytes << " bytes at " << frames.rateHz << " Hz";
  }
}

// 4096 bytes are 1024 frames, 0.128 s at 8000 Hz, taken in requests of 512 frames: a Play
// returns once the device has taken all of its buffer but less than one request.
TEST_F(SdlDeviceOutputTest, PlayReturnsWhenTheDeviceCanTakeTheNextBuffer) {
  auto audio = ProbeOrFail();
  ASSERT_NE(audio, nullptr);
  auto opened = SdlDeviceOutput::Open(*audio, 8000, 4096);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SdlDeviceOutput>>(opened));
  auto& device = std::get<std::unique_ptr<SdlDeviceOutput>>(opened);
  const std::string buffer = testing::NoisyData(4096, 1);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    device->Play(Bytes(buffer));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Five buffers are ten requests of 64 ms. With the first taken at once, the tenth is taken nine
  // requests later, at 0.576 s, which is 4.5 buffers; the factors leave room for scheduling.
  EXPECT_GT(seconds, 4.5 * 0.128 * 0.7);
  EXPECT_LT(seconds, 4.5 * 0.128 * 2.0);
  device->Finish(true);
}

TEST_F(SdlDeviceOutputTest, InterruptReleasesAWaitingPlayAndLaterOnesReturnAtOnce) {
  auto audio = ProbeOrFail();
  ASSERT_NE(audio, nullptr);
  // At 100 Hz a buffer of 16384 bytes lasts 41 s.
  auto opened = SdlDeviceOutput::Open(*audio, 100, 16384);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SdlDeviceOutput>>(opened));
  auto& device = std::get<std::unique_ptr<SdlDeviceOutput>>(opened);
  const std::string buffer = testing::NoisyData(16384, 1);
  std::thread interrupter([&] {
    std::this_thread::sleep_for(100ms);
    device->Interrupt();
  });
  const Clock::time_point start = Clock::now();
  // The first Play is still waiting when the Interrupt comes after 100 ms; the second starts after
  // it and must not wait at all.
  device->Play(Bytes(buffer));
  device->Play(Bytes(buffer));
  EXPECT_LT(Clock::now() - start, 1s);
  // Joined before Finish, so that the Interrupt can't overlap it or outlive the device.
  interrupter.join();
  const Clock::time_point finishing = Clock::now();
  device->Finish(true);
  EXPECT_LT(Clock::now() - finishing, 1s);
}

TEST_F(SdlDeviceOutputTest, AProbeWithNoDriverGivesSdlsReason) {
  // Replaces the dummy driver that SetUp chose; TearDown clears this value too.
  setenv("SDL_AUDIODRIVER", "wavfeed-no-such-driver", 1);
  auto probed = SdlAudio::Probe();
  ASSERT_TRUE(std::holds_alternative<std::string>(probed));
  EXPECT_NE(std::get<std::string>(probed).find("wavfeed-no-such-driver"), std::string::npos);
}

}  // namespace
}  // namespace wavfeed::host::audio
