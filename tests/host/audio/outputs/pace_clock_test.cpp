#include "host/audio/outputs/pace_clock.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = PaceClock::Clock;

// Each deadline counts every byte handed since the start, from the start: none drifts however
// late the one before was kept, and a new start counts afresh.
TEST(PaceClockTest, DeadlinesCountAllBytesFromTheStart) {
  PaceClock clock(32000);  // 8000 Hz, 4 bytes a frame
  const Clock::time_point start = Clock::time_point{} + 5s;
  clock.Start(start);
  EXPECT_EQ(clock.Hand(16000), start + 500ms);
  EXPECT_EQ(clock.Hand(16000), start + 1s);
  EXPECT_EQ(clock.Hand(32), start + 1001ms);
  clock.Start(start + 10s);
  EXPECT_EQ(clock.Hand(3200), start + 10s + 100ms);
}

// Hours of bytes at the highest rate: exact to the nanosecond, without overflow.
TEST(PaceClockTest, LongSilencesKeepTheirTimeExactly) {
  const PaceClock clock(65535 * 4);
  EXPECT_EQ(clock.DurationOf(std::uint64_t{65535} * 4 * 3600 * 24), 24h);
  EXPECT_EQ(clock.DurationOf(65535 * 4 + 4), 1s + std::chrono::nanoseconds(15259));
}

}  // namespace
}  // namespace wavfeed::host::audio
