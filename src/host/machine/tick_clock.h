#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/machine/wait_work.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host {

// The timer tick: a count that advances 1193180 / 65536 (about 18.2) times a second.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t CurrentTick() = 0;
  // Blocks until the count has moved ticks on from where it stands, or until wakeupFd (-1 for
  // none) is readable; returns the ticks that passed, at most ticks. A whole wait is one sleep,
  // so that waiting a second costs one wake-up, not eighteen. Reads no key.
  virtual std::uint32_t WaitTicks(std::uint32_t ticks, int wakeupFd) = 0;
};

// Ticks from the monotonic clock divided into periods of 65536 / 1193180 s; a wait sleeps until
// the period boundary it waits for instead of polling.
class MonotonicTickSource final : public TickSource {
 public:
  std::uint32_t CurrentTick() override;
  std::uint32_t WaitTicks(std::uint32_t ticks, int wakeupFd) override;
  // WaitTicks, ending early once any of descriptors (-1 entries are left out) is readable.
  std::uint32_t WaitTicksOrReadable(std::uint32_t ticks, std::initializer_list<int> descriptors);
};

// The monotonic clock's ticks, except that while the driver is idle (WaitWork::Idle: it has
// nothing left to do but wait, playing without a clock of its own, having played out all it was
// given), the ticks waited for pass at once. So a timed wait lasts no longer than the work before
// it, and a render in lockstep is never kept waiting for play time that nothing plays. Idle is
// asked on the waiting thread, when a wait begins and each time WaitWork::NoteIdle ends its sleep.
class IdleSkippingTickSource final : public TickSource {
 public:
  explicit IdleSkippingTickSource(const WaitWork& waitWork) : waitWork_(waitWork) {}
  std::uint32_t CurrentTick() override;
  std::uint32_t WaitTicks(std::uint32_t ticks, int wakeupFd) override;

 private:
  MonotonicTickSource clock_;
  const WaitWork& waitWork_;
  std::uint32_t ticksSkipped_ = 0;
};

}  // namespace wavfeed::host
