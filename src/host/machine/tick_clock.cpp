/*
 * Turns nanoseconds of the monotonic clock into a tick count and sleeps until a chosen tick
 * begins. A wait computes its end with one conversion and checks it with the other, so the two
 * must agree at tick boundaries. The idle-skipping source sleeps through the monotonic one and
 * adds the ticks it passes without sleeping to its count.
 */
#include "host/machine/tick_clock.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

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
  // Rounded up, so that TicksAt of the result already gives tick: tick 1 starts at 65536 * 10^9 /
  // 1193180 = 54925493.2 ns, returned as 54925494; one nanosecond less still counts as tick 0.
  return seconds * NANOSECONDS_PER_SECOND +
         (restCounts * NANOSECONDS_PER_SECOND + TIMER_INPUT_HZ - 1) / TIMER_INPUT_HZ;
}

}  // namespace

std::uint32_t MonotonicTickSource::CurrentTick() {
  return static_cast<std::uint32_t>(TicksAt(MonotonicNanoseconds()));
}

std::uint32_t MonotonicTickSource::WaitTicks(std::uint32_t ticks, int wakeupFd) {
  return WaitTicksOrReadable(ticks, {wakeupFd});
}

std::uint32_t MonotonicTickSource::WaitTicksOrReadable(std::uint32_t ticks,
                                                       std::initializer_list<int> descriptors) {
  std::array<pollfd, 2> watched{};
  nfds_t count = 0;
  for (int descriptor : descriptors) {
    if (descriptor >= 0 && count < watched.size()) {
      watched[count++] = {descriptor, POLLIN, 0};
    }
  }
  const std::int64_t startTick = TicksAt(MonotonicNanoseconds());
  const std::int64_t endNs = TickStartNanoseconds(startTick + ticks);
  for (;;) {
    const std::int64_t nowNs = MonotonicNanoseconds();
    const std::int64_t passed = TicksAt(nowNs) - startTick;
    if (passed >= ticks) {
      return ticks;
    }
    // Positive here, since endNs is the first nanosecond of the end tick and that tick has not
    // begun; ppoll refuses a negative timeout.
    const std::int64_t leftNs = endNs - nowNs;
    timespec left{};
    left.tv_sec = static_cast<time_t>(leftNs / NANOSECONDS_PER_SECOND);
    left.tv_nsec = static_cast<long>(leftNs % NANOSECONDS_PER_SECOND);
    // A signal or an early return of the sleep simply goes round again: the loop re-reads the
    // clock.
    if (ppoll(watched.data(), count, &left, nullptr) > 0) {
      // The end tick may go by before this reading, hence the cap; a wake-up within the starting
      // tick gives 0.
      const std::int64_t passedByNow = TicksAt(MonotonicNanoseconds()) - startTick;
      return static_cast<std::uint32_t>(std::min<std::int64_t>(passedByNow, ticks));
    }
  }
}

std::uint32_t IdleSkippingTickSource::CurrentTick() { return clock_.CurrentTick() + ticksSkipped_; }

std::uint32_t IdleSkippingTickSource::WaitTicks(std::uint32_t ticks, int wakeupFd) {
  std::uint32_t passed = 0;
  while (passed < ticks) {
    if (waitWork_.Idle()) {
      // With 18 ticks asked for and 5 slept, the other 13 are added here, so CurrentTick still
      // moves on by 18.
      ticksSkipped_ += ticks - passed;
      return ticks;
    }
    passed += clock_.WaitTicksOrReadable(ticks - passed, {wakeupFd, waitWork_.IdleNoteFd()});
    pollfd woken{wakeupFd, POLLIN, 0};
    if (wakeupFd >= 0 && poll(&woken, 1, 0) > 0) {
      return passed;
    }
    // Consumed before Idle is asked again: a note raised in between ends the next sleep, while one
    // left unconsumed would end every later sleep at once.
    waitWork_.ConsumeIdleNote();
  }
  return passed;
}

}  // namespace wavfeed::host
