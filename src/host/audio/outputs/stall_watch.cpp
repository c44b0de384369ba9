/*
 * Adds up the time an output goes without progress, in capped slices, and words the failure for a
 * stall.
 */
#include "host/audio/outputs/stall_watch.h"

#include <algorithm>

namespace wavfeed::host::audio {

StallWatch::StallWatch(Clock::time_point now, Clock::duration limit)
    : limit_(limit), lastLook_(now) {}

void StallWatch::NoteProgress(Clock::time_point now) {
  lastLook_ = now;
  quiet_ = Clock::duration::zero();
}

void StallWatch::Look(Clock::time_point now) {
  // A now earlier than the last look adds nothing, rather than taking time off the count.
  const Clock::duration since = std::max(now - lastLook_, Clock::duration::zero());
  // A gap of 30 s adds 500 ms, so reaching the default limit of 10 s takes at least 20 looks.
  quiet_ += std::min<Clock::duration>(since, MOST_COUNTED_PER_LOOK);
  lastLook_ = now;
}

StallWatch::Clock::time_point StallWatch::NextLook(Clock::time_point now,
                                                   Clock::time_point deadline) const {
  return std::min(deadline, now + LOOK_INTERVAL);
}

Failure StallWatch::StallFailure(const std::string& what) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_).count();
  return Failure::OutputFailed("sound output stalled: " + what + " has not taken sound for " +
                               std::to_string(seconds) + " s");
}

}  // namespace wavfeed::host::audio
