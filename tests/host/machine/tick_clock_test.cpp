#include "host/machine/tick_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "host/machine/wake_event.h"

namespace wavfeed::host {
namespace {

// A wait this long would outlast the test's time limit: a test that returns from it has shown
// that something ended the wait early. Only the order of ticks is checked, never how long they
// take, so a loaded machine cannot make these fail.
constexpr std::uint32_t HOUR_OF_TICKS = 65543;

TEST(MonotonicTickSourceTest, WaitReturnsOnceTheTicksHavePassed) {
  MonotonicTickSource ticks;
  for (const std::uint32_t wanted : {1u, 3u}) {
    const std::uint32_t start = ticks.CurrentTick();
    EXPECT_EQ(ticks.WaitTicks(wanted, -1), wanted);
    EXPECT_GE(ticks.CurrentTick() - start, wanted) << "the count never goes back";
  }
}

TEST(MonotonicTickSourceTest, AReadableDescriptorEndsTheWaitEarly) {
  MonotonicTickSource ticks;
  WakeEvent woken;
  woken.Raise();
  EXPECT_LT(ticks.WaitTicks(HOUR_OF_TICKS, woken.Descriptor()), HOUR_OF_TICKS);
}

TEST(IdleSkippingTickSourceTest, TicksWaitedForWhileIdlePassAtOnce) {
  IdleSkippingTickSource ticks([] { return true; });
  const std::uint32_t start = ticks.CurrentTick();
  EXPECT_EQ(ticks.WaitTicks(HOUR_OF_TICKS, -1), HOUR_OF_TICKS);
  EXPECT_GE(ticks.CurrentTick() - start, HOUR_OF_TICKS);
}

TEST(IdleSkippingTickSourceTest, BecomingIdleEndsAWaitUnderWay) {
  std::atomic<bool> idle{false};
  IdleSkippingTickSource ticks([&idle] { return idle.load(); });
  std::thread driver([&] {
    idle = true;
    ticks.NoteIdle();
  });
  EXPECT_EQ(ticks.WaitTicks(HOUR_OF_TICKS, -1), HOUR_OF_TICKS) << "the rest was skipped";
  driver.join();
}

TEST(IdleSkippingTickSourceTest, ANoteWhileStillBusySleepsOn) {
  std::atomic<int> asked{0};
  IdleSkippingTickSource ticks([&asked] {
    ++asked;
    return false;
  });
  ticks.NoteIdle();
  EXPECT_EQ(ticks.WaitTicks(2, -1), 2u);
  EXPECT_EQ(asked, 2) << "asked as the wait began and once more for the note";
}

TEST(IdleSkippingTickSourceTest, TheWakeupEndsTheWaitWithTheTicksPassedSoFar) {
  IdleSkippingTickSource ticks([] { return false; });
  WakeEvent woken;
  woken.Raise();
  EXPECT_LT(ticks.WaitTicks(HOUR_OF_TICKS, woken.Descriptor()), HOUR_OF_TICKS);
}

}  // namespace
}  // namespace wavfeed::host
