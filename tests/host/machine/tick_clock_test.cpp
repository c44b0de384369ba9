#include "host/machine/tick_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace wavfeed::host {
namespace {

// Only the order of ticks is checked, never how long they take, so a loaded machine cannot
// make this fail.
TEST(MonotonicTickSourceTest, WaitReturnsALaterTickAndTheCountMovesOn) {
  MonotonicTickSource ticks;
  const std::uint32_t start = ticks.CurrentTick();
  const std::uint32_t next = ticks.WaitForTickAfter(start);
  EXPECT_NE(next, start);
  EXPECT_NE(ticks.CurrentTick(), start);
  EXPECT_GE(ticks.CurrentTick() - start, next - start) << "the count never goes back";
}

TEST(MonotonicTickSourceTest, WaitForATickAlreadyPastReturnsTheCurrentOne) {
  MonotonicTickSource ticks;
  const std::uint32_t past = ticks.CurrentTick() - 5;
  const std::uint32_t current = ticks.WaitForTickAfter(past);
  EXPECT_NE(current, past);
  EXPECT_GE(ticks.CurrentTick() - past, current - past);
}

}  // namespace
}  // namespace wavfeed::host
