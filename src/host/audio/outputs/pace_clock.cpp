/*
 * Turns a running byte count into moments on the steady clock, each worked out from the total
 * since Start rather than from the last moment.
 */
#include "host/audio/outputs/pace_clock.h"

namespace wavfeed::host::audio {
namespace {
constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
}  // namespace

void PaceClock::Start(Clock::time_point countedFrom) {
  countedFrom_ = countedFrom;
  handedBytes_ = 0;
}

PaceClock::Clock::time_point PaceClock::Hand(std::uint64_t bytes) {
  handedBytes_ += bytes;
  return countedFrom_ + DurationOf(handedBytes_);
}

// Whole seconds first, so that hours of bytes times 10^9 never overflow.
PaceClock::Clock::duration PaceClock::DurationOf(std::uint64_t bytes) const {
  const std::uint64_t seconds = bytes / bytesPerSecond_;
  // At 176400 bytes a second, 264600 bytes are 1 s and 88200 left over, which make 500000000 ns.
  const std::uint64_t nanoseconds =
      (bytes % bytesPerSecond_) * NANOSECONDS_PER_SECOND / bytesPerSecond_;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                     std::chrono::nanoseconds(nanoseconds));
}

}  // namespace wavfeed::host::audio
