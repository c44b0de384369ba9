#include "host/audio/outputs/played_position.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

using Clock = PlayedPosition::Clock;
using std::chrono::milliseconds;

constexpr std::uint64_t BYTES_PER_SECOND = 176400;  // 44100 Hz, 4 bytes a frame
const Clock::time_point START{};

struct ReckonCase {
  const char* label;
  std::int64_t heardBytes;  // the server's word, at START + 1 s
  milliseconds limit;
  milliseconds later;  // after the word
  std::int64_t expectedHeardBytes;
};

// The rate carries the word on, up to its limit and no further; never back before the word.
TEST(PlayedPositionTest, TheWordIsReckonedOnAtTheRateWithinItsLimit) {
  const ReckonCase cases[] = {
      {"at the word", 1000, milliseconds(200), milliseconds(0), 1000},
      {"10 ms on", 1000, milliseconds(200), milliseconds(10), 1000 + 1764},
      {"at the limit", 1000, milliseconds(200), milliseconds(200), 1000 + 35280},
      {"past the limit", 1000, milliseconds(200), milliseconds(900), 1000 + 35280},
      {"before the word", 1000, milliseconds(200), milliseconds(-50), 1000},
      {"the stream's start still to come", -8820, milliseconds(200), milliseconds(25), -4410},
  };
  for (const ReckonCase& reckon : cases) {
    SCOPED_TRACE(reckon.label);
    PlayedPosition position(BYTES_PER_SECOND, START, milliseconds(1));
    position.Note(reckon.heardBytes, START + std::chrono::seconds(1), reckon.limit);
    EXPECT_EQ(position.HeardAt(START + std::chrono::seconds(1) + reckon.later),
              reckon.expectedHeardBytes);
    EXPECT_EQ(position.HeardAtLastWord(), reckon.heardBytes);
    EXPECT_EQ(position.ReckonedUntil(), START + std::chrono::seconds(1) + reckon.limit);
  }
}

// When a byte is heard, rounded up to the microsecond so that it is heard by then; the word's
// own moment for a byte heard already; never, as far as the word tells, beyond its limit.
TEST(PlayedPositionTest, WhenAByteIsHeardFollowsTheSameReckoning) {
  PlayedPosition position(BYTES_PER_SECOND, START, milliseconds(1));
  const Clock::time_point wordAt = START + std::chrono::seconds(1);
  position.Note(0, wordAt, milliseconds(100));
  EXPECT_EQ(position.WhenHeard(-4), wordAt);
  EXPECT_EQ(position.WhenHeard(0), wordAt);
  EXPECT_EQ(position.WhenHeard(1764), wordAt + milliseconds(10));
  const Clock::time_point oddByte = position.WhenHeard(1765);
  EXPECT_GE(position.HeardAt(oddByte), 1765);
  EXPECT_LT(position.HeardAt(oddByte - std::chrono::microseconds(1)), 1765);
  EXPECT_EQ(position.WhenHeard(17640), wordAt + milliseconds(100));
  EXPECT_EQ(position.WhenHeard(17641), Clock::time_point::max());
}

// Before any word the stream is taken to be heard from its first byte at its start.
TEST(PlayedPositionTest, BeforeAnyWordTheStartIsTheWord) {
  PlayedPosition position(BYTES_PER_SECOND, START, milliseconds(50));
  EXPECT_EQ(position.HeardAt(START + milliseconds(20)), 3528);
  EXPECT_EQ(position.HeardAt(START + milliseconds(80)), 8820);
  EXPECT_EQ(position.ReckonedUntil(), START + milliseconds(50));
}

}  // namespace
}  // namespace wavfeed::host::audio
