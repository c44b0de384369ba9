#pragma once

#include <cstdint>

namespace wavfeed::host {

// The timer tick: a count that advances 1193180 / 65536 (about 18.2) times a second.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t CurrentTick() = 0;
  // Blocks until CurrentTick() differs from tick; returns the new count. Reads no key.
  virtual std::uint32_t WaitForTickAfter(std::uint32_t tick) = 0;
};

// Ticks from the monotonic clock divided into periods of 65536 / 1193180 s; a wait sleeps until
// the next period boundary instead of polling.
class MonotonicTickSource final : public TickSource {
 public:
  std::uint32_t CurrentTick() override;
  std::uint32_t WaitForTickAfter(std::uint32_t tick) override;
};

}  // namespace wavfeed::host
