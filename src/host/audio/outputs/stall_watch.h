#pragma once

#include <chrono>
#include <string>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// Tells a sound output that has stopped taking sound (its server frozen, a network server gone
// quiet, a device that hangs) from one that is only slow, by the process's own running time.
//
// The output waits no longer than NextLook at a time and calls Look after each wait; Look counts
// the time since the previous look, but never more than MOST_COUNTED_PER_LOOK of it. A wait that
// the process spent stopped (Ctrl+Z, SIGSTOP) thus counts at most that much, however long the
// stop, and needs no word from the signal handlers; a machine's suspend does not count at all,
// since the steady clock (CLOCK_MONOTONIC) stands still through it.
//
// The times are handed in (the output's Clock::now()), so that the counting can be tested
// exactly. Used by one thread at a time.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A sound output that takes no sound this long has stalled, and the run ends.
  static constexpr std::chrono::seconds STALL_LIMIT{10};
  // The longest wait between two looks. Outputs at the usual rates are woken more often by
  // their server or device anyway, so that this adds no wake-up to them.
  static constexpr std::chrono::milliseconds LOOK_INTERVAL{250};
  // Room for a wake-up that comes late on a busy machine.
  static constexpr std::chrono::milliseconds MOST_COUNTED_PER_LOOK{2 * LOOK_INTERVAL};

  // limit: how long without progress makes a stall.
  explicit StallWatch(Clock::time_point now, Clock::duration limit = STALL_LIMIT);

  // The output moved on (its server took sound or asked for more, its device played): the
  // count starts again from now.
  void NoteProgress(Clock::time_point now);
  // Counts the time since the last look or progress, up to MOST_COUNTED_PER_LOOK.
  void Look(Clock::time_point now);

  // When the next wait must end at the latest: deadline, or one LOOK_INTERVAL after now if that
  // comes first.
  Clock::time_point NextLook(Clock::time_point now,
                             Clock::time_point deadline = Clock::time_point::max()) const;
  // The running time counted since the last progress.
  Clock::duration Quiet() const { return quiet_; }
  bool Stalled() const { return quiet_ >= limit_; }

  // The output's failure once it has stalled: "sound output stalled: the sound server has not
  // taken sound for 10 s", for what = "the sound server".
  audio::Failure StallFailure(const std::string& what) const;

 private:
  Clock::duration limit_;
  Clock::time_point lastLook_;
  Clock::duration quiet_{};
};

}  // namespace wavfeed::host::audio
