#pragma once

#include <chrono>
#include <cstdint>

namespace wavfeed::host::audio {

// A pace by the monotonic clock, for an output with no clock of its own (nothing, a capture file)
// and for the driver's silence while a sound output's stream is stopped: each buffer lasts its
// bytes / rate, counted on from one moment over every byte handed since, so that late wake-ups
// never add up to drift. Used by one thread at a time.
class PaceClock {
 public:
  using Clock = std::chrono::steady_clock;

  // bytesPerSecond must not be 0.
  explicit PaceClock(std::uint64_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

  // Counts from countedFrom, with no bytes handed yet.
  void Start(Clock::time_point countedFrom);
  // Hands bytes more on; returns when all handed since Start have lasted their time.
  Clock::time_point Hand(std::uint64_t bytes);
  // How long bytes last at the rate.
  Clock::duration DurationOf(std::uint64_t bytes) const;

 private:
  const std::uint64_t bytesPerSecond_;
  Clock::time_point countedFrom_{};
  std::uint64_t handedBytes_ = 0;
};

}  // namespace wavfeed::host::audio
