/*
 * Checks how StallWatch adds up the time an output spends without progress, when it calls that a
 * stall, how long a wait may last before the next look, and what the failure says. The time points
 * are made up by the tests and passed in, so ten seconds of silence take no real time. The
 * counting cases are lists of steps, replayed in order on a fresh watch.
 */
#include "host/audio/outputs/stall_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

// One thing the output does, so long after the one before it.
struct Step {
  enum Kind { LOOK, PROGRESS } kind;
  Clock::duration after;
};

std::vector<Step> Looks(int count, Clock::duration apart) {
  return std::vector<Step>(static_cast<std::size_t>(count), Step{Step::LOOK, apart});
}

// Takes the first list by value and appends to that copy, so a chain of + reads as a timeline from
// left to right.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

struct WatchCase {
  const char* label;
  std::vector<Step> steps;
  Clock::duration quiet;
  bool stalled;
};

// The running time between looks counts, each look's share up to MOST_COUNTED_PER_LOOK, so that
// a stop of the process counts little however long it lasts; progress starts the count again.
TEST(StallWatchTest, CountsTheRunningTimeWithoutProgress) {
  // The limit itself counts as stalled: 40 looks of 250 ms reach 10 s, 39 stop at 9750 ms. A 12 s
  // gap adds just 500 ms, so 36 looks, the gap and one more look give 9000 + 500 + 250 = 9750 ms,
  // still short of it.
  const WatchCase cases[] = {
      {"looks every interval for the limit", Looks(40, 250ms), 10s, true},
      {"one look short of the limit", Looks(39, 250ms), 9750ms, false},
      {"a wake-up that comes late counts in full", Looks(20, 500ms), 10s, true},
      {"progress starts the count again",
       Looks(30, 250ms) + std::vector<Step>{{Step::PROGRESS, 100ms}} + Looks(20, 250ms), 5s, false},
      {"a look counts from the progress before it",
       Looks(4, 250ms) + std::vector<Step>{{Step::PROGRESS, 200ms}, {Step::LOOK, 100ms}}, 100ms,
       false},
      {"a stop of 12 s counts as one look's share",
       Looks(4, 250ms) + Looks(1, 12s) + Looks(4, 250ms), 2500ms, false},
      {"a stop of 12 s after 9 s without progress",
       Looks(36, 250ms) + Looks(1, 12s) + Looks(1, 250ms), 9750ms, false},
  };
  for (const WatchCase& watchCase : cases) {
    SCOPED_TRACE(watchCase.label);
    Clock::time_point now{};
    StallWatch watch(now);
    for (const Step& step : watchCase.steps) {
      now += step.after;
      if (step.kind == Step::LOOK) {
        watch.Look(now);
      } else {
        watch.NoteProgress(now);
      }
    }
    EXPECT_EQ(watch.Quiet(), watchCase.quiet);
    EXPECT_EQ(watch.Stalled(), watchCase.stalled);
  }
}

TEST(StallWatchTest, AWaitEndsByTheNextLookOrItsOwnDeadline) {
  const Clock::time_point now{};
  const StallWatch watch(now);
  // The earlier of the two times wins: a deadline 10 ms away comes before the next look, one a
  // second away comes after it.
  EXPECT_EQ(watch.NextLook(now), now + StallWatch::LOOK_INTERVAL);
  EXPECT_EQ(watch.NextLook(now, now + 10ms), now + 10ms);
  EXPECT_EQ(watch.NextLook(now, now + 1s), now + StallWatch::LOOK_INTERVAL);
}

TEST(StallWatchTest, TheFailureNamesWhatStalledAndTheLimit) {
  // The sentence can be had from a watch that has not stalled; its seconds come from the watch's
  // limit, 10 s unless the constructor is given another.
  EXPECT_EQ(
      StallWatch(Clock::time_point{}).StallFailure("the sound server"),
      Failure::OutputFailed("sound output stalled: the sound server has not taken sound for 10 s"));
  EXPECT_EQ(StallWatch(Clock::time_point{}, 5s).StallFailure("the ALSA device default"),
            Failure::OutputFailed(
                "sound output stalled: the ALSA device default has not taken sound for 5 s"));
}

}  // namespace
}  // namespace wavfeed::host::audio
