#include "host/machine/tick_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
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

// The driver's part in the waits, with idle as its idle question and no work.
std::unique_ptr<WaitWork> Driver(WaitWork::IdleQuestion idle) {
  auto work = std::make_unique<WaitWork>();
  const auto noStep = [](const WaitWork::Waiter&) { return false; };
  work->Set(0, noStep, std::move(idle));
  return work;
}

TEST(IdleSkippingTickSourceTest, TicksWaitedForWhileIdlePassAtOnce) {
  const auto driver = Driver([] { return true; });
  IdleSkippingTickSource ticks(*driver);
  const std::uint32_t start = ticks.CurrentTick();
  EXPECT_EQ(ticks.WaitTicks(HOUR_OF_TICKS, -1), HOUR_OF_TICKS);
  EXPECT_GE(ticks.CurrentTick() - start, HOUR_OF_TICKS);
}

TEST(IdleSkippingTickSourceTest, BecomingIdleEndsAWaitUnderWay) {
  std::atomic<bool> idle{false};
  const auto driver = Driver([&idle] { return idle.load(); });
  IdleSkippingTickSource ticks(*driver);
  std::thread driverThread([&] {
    idle = true;
    driver->NoteIdle();
  });
  EXPECT_EQ(ticks.WaitTicks(HOUR_OF_TICKS, -1), HOUR_OF_TICKS) << "the rest was skipped";
  driverThread.join();
}

TEST(IdleSkippingTickSourceTest, ANoteWhileStillBusySleepsOn) {
  std::atomic<int> asked{0};
  const auto driver = Driver([&asked] {
    ++asked;
    return false;
  });
  IdleSkippingTickSource ticks(*driver);
  driver->NoteIdle();
  EXPECT_EQ(ticks.WaitTicks(2, -1), 2u);
  EXPECT_EQ(asked, 2) << "asked as the wait began and once more for the note";
}

TEST(IdleSkippingTickSourceTest, TheWakeupEndsTheWaitWithTheTicksPassedSoFar) {
  const auto driver = Driver([] { return false; });
  IdleSkippingTickSource ticks(*driver);
  WakeEvent woken;
  woken.Raise();
  EXPECT_LT(ticks.WaitTicks(HOUR_OF_TICKS, woken.Descriptor()), HOUR_OF_TICKS);
}

}  // namespace
}  // namespace wavfeed::host
