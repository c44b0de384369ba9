#include "host/audio/stream_timing.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

struct TimingCase {
  std::uint16_t rateHz;
  std::uint32_t bufferBytes;
  std::uint32_t guardBytes;
  std::uint32_t deviceLatencyBytes;
  std::int64_t deviceLatencyUs;
};

// The guard is half a buffer up to 50 ms; the device latency a quarter of a buffer, halved to
// 25 ms or less while it divides the buffer, else cut to 25 ms; each at least one frame.
TEST(StreamTimingTest, GuardAndDeviceLatencyFollowTheBufferAndTheRate) {
  const TimingCase cases[] = {
      {44100, 16384, 8192, 4096, 23219},  // the default buffers: a quarter fits
      {48000, 16384, 8192, 4096, 21333},
      {8000, 16384, 1600, 512, 16000},   // halved three times
      {8000, 9600, 1600, 600, 18750},    // 0x258 paragraphs: halved twice
      {44100, 32752, 8820, 4408, 24988},  // 0x7FF paragraphs: odd, so cut to the limit
      {44100, 16, 8, 4, 22},              // one paragraph: one frame each
      {1, 16384, 4, 4, 1000000},          // 1 Hz: one frame each
  };
  for (const TimingCase& timing : cases) {
    SCOPED_TRACE(std::to_string(timing.bufferBytes) + " bytes at " +
                 std::to_string(timing.rateHz) + " Hz");
    const StreamTiming got = StreamTiming::For(timing.rateHz, timing.bufferBytes);
    EXPECT_EQ(got.guardBytes, timing.guardBytes);
    EXPECT_EQ(got.deviceLatencyBytes, timing.deviceLatencyBytes);
    EXPECT_EQ(got.deviceLatency.count(), timing.deviceLatencyUs);
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
