#pragma once

#include <chrono>
#include <cstdint>

namespace wavfeed::host::audio {

// How far ahead of what is heard a sound output keeps its stream, for driver buffers of a given
// size and rate. A paced Play returns once no more than the guard of its buffer is left to
// play, so the guard is what carries the sound over while the driver hands the next buffer on:
// large enough for a late wake-up of the driver thread, small against a buffer, so that the
// buffer flips match what was heard. The device's own latency (a sound server's sink, a
// device's period) is held below the guard, so that its wake-ups stay few; it is the buffer
// halved until it is no longer than DEVICE_LATENCY_LIMIT, so that the device takes whole buffers
// in whole periods and its requests come at the buffers' ends.
struct StreamTiming {
  static constexpr std::uint32_t BYTES_PER_FRAME = 4;
  static constexpr std::chrono::milliseconds GUARD_LIMIT{50};
  static constexpr std::chrono::milliseconds DEVICE_LATENCY_LIMIT{25};

  // The guard: half a buffer, at most GUARD_LIMIT. The device latency: a quarter of a buffer,
  // halved while longer than DEVICE_LATENCY_LIMIT and even, and then cut to that limit. Each at
  // least one frame. rateHz and
  // bufferBytes must not be 0.
  static StreamTiming For(std::uint16_t rateHz, std::uint32_t bufferBytes);

  std::uint32_t guardBytes;
  std::uint32_t deviceLatencyBytes;
  std::chrono::microseconds deviceLatency;
};

}  // namespace wavfeed::host::audio
