#include "host/machine/tick_clock.h"

#include <ctime>

namespace wavfeed::host {
namespace {

constexpr std::int64_t TIMER_INPUT_HZ = 1193180;
constexpr std::int64_t COUNTS_PER_TICK = 65536;
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * NANOSECONDS_PER_SECOND + now.tv_nsec;
}

// Whole ticks since the clock's origin: ns * 1193180 / (65536 * 10^9), split so that the
// product cannot overflow 64 bits for any uptime.
std::int64_t TicksAt(std::int64_t nanoseconds) {
  const std::int64_t seconds = nanoseconds / NANOSECONDS_PER_SECOND;
  const std::int64_t rest = nanoseconds % NANOSECONDS_PER_SECOND;
  const std::int64_t counts =
      seconds * TIMER_INPUT_HZ + rest * TIMER_INPUT_HZ / NANOSECONDS_PER_SECOND;
  return counts / COUNTS_PER_TICK;
}

// The first nanosecond at which tick number `tick` has begun.
std::int64_t TickStartNanoseconds(std::int64_t tick) {
  const std::int64_t counts = tick * COUNTS_PER_TICK;
  const std::int64_t seconds = counts / TIMER_INPUT_HZ;
  const std::int64_t restCounts = counts % TIMER_INPUT_HZ;
  return seconds * NANOSECONDS_PER_SECOND +
         (restCounts * NANOSECONDS_PER_SECOND + TIMER_INPUT_HZ - 1) / TIMER_INPUT_HZ;
}

}  // namespace

std::uint32_t MonotonicTickSource::CurrentTick() {
  return static_cast<std::uint32_t>(TicksAt(MonotonicNanoseconds()));
}

std::uint32_t MonotonicTickSource::WaitForTickAfter(std::uint32_t tick) {
  for (;;) {
    const std::int64_t nowNs = MonotonicNanoseconds();
    const std::int64_t nowTick = TicksAt(nowNs);
    if (static_cast<std::uint32_t>(nowTick) != tick) {
      return static_cast<std::uint32_t>(nowTick);
    }
    const std::int64_t wakeNs = TickStartNanoseconds(nowTick + 1);
    timespec wake{};
    wake.tv_sec = static_cast<time_t>(wakeNs / NANOSECONDS_PER_SECOND);
    wake.tv_nsec = static_cast<long>(wakeNs % NANOSECONDS_PER_SECOND);
    // Interrupted sleeps simply go round again: the loop re-reads the clock.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
}

std::uint32_t IdleSkippingTickSource::CurrentTick() { return clock_.CurrentTick() + ticksSkipped_; }

std::uint32_t IdleSkippingTickSource::WaitForTickAfter(std::uint32_t tick) {
  if (idle_()) {
    ++ticksSkipped_;
    return CurrentTick();
  }
  return clock_.WaitForTickAfter(tick - ticksSkipped_) + ticksSkipped_;
}

}  // namespace wavfeed::host
