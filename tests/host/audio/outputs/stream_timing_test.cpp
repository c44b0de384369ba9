#include "host/audio/outputs/stream_timing.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

struct TimingCase {
  std::uint16_t rateHz;
  std::uint32_t bufferBytes;
  std::uint32_t guardBytes;
  std::int64_t guardUs;
  std::uint32_t deviceLatencyBytes;
  std::int64_t deviceLatencyUs;
};

// The guard is half a buffer, halved to 50 ms or less while it divides the buffer, else cut to
// 50 ms; the device latency a quarter of a buffer within 25 ms likewise; each at least a frame.
TEST(StreamTimingTest, GuardAndDeviceLatencyAreDividingPartsOfTheBuffer) {
  const TimingCase cases[] = {
      {44100, 16384, 8192, 46439, 4096, 23219},  // the default buffers: half and a quarter fit
      {48000, 16384, 8192, 42666, 4096, 21333},
      {8000, 16384, 1024, 32000, 512, 16000},    // halved three times
      {8000, 9600, 1200, 37500, 600, 18750},     // 0x258 paragraphs: halved twice
      {44100, 32752, 8188, 46417, 4408, 24988},  // 0x7FF paragraphs: odd halves, cut to 25 ms
      {44100, 16, 8, 45, 4, 22},                 // one paragraph
      {1, 16384, 4, 1000000, 4, 1000000},        // 1 Hz: one frame each
  };
  for (const TimingCase& timing : cases) {
    SCOPED_TRACE(std::to_string(timing.bufferBytes) + " bytes at " + std::to_string(timing.rateHz) +
                 " Hz");
    const StreamTiming got = StreamTiming::For(timing.rateHz, timing.bufferBytes);
    EXPECT_EQ(got.guardBytes, timing.guardBytes);
    EXPECT_EQ(got.guard.count(), timing.guardUs);
    EXPECT_EQ(got.deviceLatencyBytes, timing.deviceLatencyBytes);
    EXPECT_EQ(got.deviceLatency.count(), timing.deviceLatencyUs);
  }
}

struct LinkCase {
  std::uint16_t rateHz;
  std::uint32_t bufferBytes;
  std::int64_t roundTripUs;
  std::uint32_t allowanceBytes;
};

// Twice the round trip in an even number of frames, at most a buffer and the guard.
TEST(StreamTimingTest, TheLinkAllowanceIsTwiceTheRoundTripWithinABufferAndTheGuard) {
  const LinkCase cases[] = {
      {44100, 16384, 0, 0},           // a local server
      {8000, 16384, 80000, 5120},     // 1280 frames
      {8000, 16384, 80100, 5120},     // 1281.6 frames: down to an even count
      {22050, 16384, 50000, 8816},    // 2205 frames: 2204
      {44100, 16384, 80000, 24576},   // 7056 frames wanted: a buffer and the guard
      {48000, 16384, 100000, 24576},  // likewise
  };
  for (const LinkCase& link : cases) {
    SCOPED_TRACE(std::to_string(link.roundTripUs) + " us at " + std::to_string(link.rateHz) +
                 " Hz");
    EXPECT_EQ(StreamTiming::LinkAllowanceBytes(link.rateHz, link.bufferBytes,
                                               std::chrono::microseconds(link.roundTripUs)),
              link.allowanceBytes);
  }
}

struct HoldCase {
  const char* label;
  std::uint16_t rateHz;
  std::uint32_t bufferBytes;
  std::int64_t roundTripUs;
  std::uint32_t sinkLatencyBytes;
  std::int64_t sinkLatencyUs;
  std::uint32_t heldBytes;
};

// The sink mixes a buffer ahead within 100 ms, less the link's allowance, at least the guard; the
// server holds that, the guard and the allowance, at most a buffer and the guard, over a link
// the guard once more.
TEST(StreamTimingTest, TheServerHoldsABufferAndTheGuardWhereTheSinkLatencyAllows) {
  const HoldCase cases[] = {
      {"the default buffers", 44100, 16384, 0, 16384, 92879, 24576},
      {"at 48 kHz", 48000, 16384, 0, 16384, 85333, 24576},
      {"8 kHz: within 100 ms", 8000, 16384, 0, 3200, 100000, 4224},
      {"one paragraph", 44100, 16, 0, 16, 90, 24},
      {"a near link", 8000, 16384, 80000, 3200, 100000, 9344},
      {"a far link: the guard", 44100, 16384, 80000, 8192, 46439, 32768},
  };
  for (const HoldCase& hold : cases) {
    SCOPED_TRACE(hold.label);
    const StreamTiming::ServerHold got = StreamTiming::ServerHoldFor(
        hold.rateHz, hold.bufferBytes, std::chrono::microseconds(hold.roundTripUs));
    EXPECT_EQ(got.sinkLatencyBytes, hold.sinkLatencyBytes);
    EXPECT_EQ(got.sinkLatency.count(), hold.sinkLatencyUs);
    EXPECT_EQ(got.heldBytes, hold.heldBytes);
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
