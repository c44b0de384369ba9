#pragma once

#include <cstdint>
#include <functional>
#include <utility>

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

// The monotonic clock's ticks, except that while idle() answers true (the machine has nothing
// left to do but wait: the driver, playing without a clock of its own, has played out all it
// was given), a wait for the next tick passes at once. So a timed wait lasts no longer than the
// work before it, and a render in lockstep is never kept waiting for play time that nothing
// plays. idle is asked on the waiting thread.
class IdleSkippingTickSource final : public TickSource {
 public:
  explicit IdleSkippingTickSource(std::function<bool()> idle) : idle_(std::move(idle)) {}
  std::uint32_t CurrentTick() override;
  std::uint32_t WaitForTickAfter(std::uint32_t tick) override;

 private:
  MonotonicTickSource clock_;
  const std::function<bool()> idle_;
  std::uint32_t ticksSkipped_ = 0;
};

}  // namespace wavfeed::host
