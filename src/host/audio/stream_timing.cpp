/*
 * Works out stream margins in whole frames, each at least one, from a buffer's size and rate.
 */
#include "host/audio/stream_timing.h"

#include <algorithm>

namespace wavfeed::host::audio {
namespace {

std::uint32_t FramesIn(std::chrono::milliseconds duration, std::uint16_t rateHz) {
  return static_cast<std::uint32_t>(duration.count() * rateHz / 1000);
}

}  // namespace

StreamTiming StreamTiming::For(std::uint16_t rateHz, std::uint32_t bufferBytes) {
  const std::uint32_t bufferFrames = bufferBytes / BYTES_PER_FRAME;
  const std::uint32_t guardFrames =
      std::max<std::uint32_t>(1, std::min(bufferFrames / 2, FramesIn(GUARD_LIMIT, rateHz)));
  std::uint32_t latencyFrames = bufferFrames / 4;
  // Halving keeps the latency a divisor of the buffer where it can: at 44100 Hz the limit is 1102
  // frames, so a buffer of 8192 gives 2048, then 1024. An odd count ends the loop and is cut to
  // the limit below.
  while (latencyFrames > FramesIn(DEVICE_LATENCY_LIMIT, rateHz) && latencyFrames % 2 == 0) {
    latencyFrames /= 2;
  }
  latencyFrames =
      std::max<std::uint32_t>(1, std::min(latencyFrames, FramesIn(DEVICE_LATENCY_LIMIT, rateHz)));
  return {guardFrames * BYTES_PER_FRAME, latencyFrames * BYTES_PER_FRAME,
          std::chrono::microseconds(static_cast<std::int64_t>(latencyFrames) * 1'000'000 / rateHz)};
}

}  // namespace wavfeed::host::audio
