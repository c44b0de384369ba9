#pragma once

#include <chrono>
#include <cstdint>

namespace wavfeed::host::audio {

// How far ahead of what is heard a sound output keeps its stream, for driver buffers of a given
// size and rate. A paced Play returns once no more than the guard of its buffer is left to be
// heard, so the guard is what carries the sound over while the driver hands the next buffer on:
// large enough for a late wake-up of the driver thread, small against a buffer, so that the
// buffer flips match what was heard. A sound server holds the guard in its sink (its latency);
// an ALSA device in its own buffer, woken by periods of the device latency, below the guard so
// that the device is never short of a period.
//
// Both are parts of the buffer that divide it where they can (half or a quarter of it, halved
// until short enough), so that a server taking the stream in pieces of the guard asks for more
// right at the end of each buffer, once.
struct StreamTiming {
  static constexpr std::uint32_t BYTES_PER_FRAME = 4;
  static constexpr std::chrono::milliseconds GUARD_LIMIT{50};
  static constexpr std::chrono::milliseconds DEVICE_LATENCY_LIMIT{25};

  // The guard: half a buffer, halved while longer than GUARD_LIMIT and even, and then cut to
  // that limit. The device latency: a quarter of a buffer, likewise within DEVICE_LATENCY_LIMIT.
  // Each at least one frame. rateHz and bufferBytes must not be 0.
  static StreamTiming For(std::uint16_t rateHz, std::uint32_t bufferBytes);

  std::uint32_t guardBytes;
  std::chrono::microseconds guard;
  std::uint32_t deviceLatencyBytes;
  std::chrono::microseconds deviceLatency;
};

}  // namespace wavfeed::host::audio
