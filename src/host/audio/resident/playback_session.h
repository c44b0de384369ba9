#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/outputs/output_table.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/playback.h"
#include "host/audio/resident/realtime_scheduling.h"
#include "host/audio/resident/shared_steps.h"
#include "host/machine/address_space.h"
#include "host/machine/wait_work.h"

namespace wavfeed::host::audio {

// The session's share of the report, handed back at its end.
struct SessionShare {
  Pace pace = Pace::REALTIME;  // as it played: lockstep when there was nothing to play
  bool played = false;         // the playback ran (its thread could be had)
  PlaybackTally tally;
  ThreadScheduling driverScheduling = ThreadScheduling::NORMAL;
  // The times the program's thread was switched out from the start call to the end; the start
  // call and the end both come on it.
  std::uint64_t programThreadSwitches = 0;
  std::uint64_t deviceUnderruns = 0;
  std::vector<std::string> notices;      // in the order they arose
  std::optional<Failure> finishFailure;  // what the output's Finish met
};

// One playback, made by the start call and ended at unload: it owns the output, the playback,
// its steps (taken in the program's wait for the status byte, and by the driver thread when the
// program is late) and the driver thread. All its calls come on the program's thread.
class PlaybackSession {
 public:
  // What the start call found.
  struct Start {
    std::uint16_t rateHz = 0;
    std::string mediaName;  // the stream's name for the desktop's mixer
    Playback::Clock::time_point startedAt;
  };

  // Told once, on the thread that meets it, when the session can no longer play as it should.
  using Failed = std::function<void(const Failure& failure)>;

  // Opens the output and starts playing: without a rate or without bytes there is nothing to
  // play, and no clock could pace it, so the buffers then move on as each is refilled (lockstep),
  // never spinning. A thread or memory that cannot be had is
  // told to failed, and the session then plays nothing. The program's waits take the steps and
  // learn when it has played out through waitWork.
  PlaybackSession(const DriverSettings& settings, AddressSpace& memory, WaitWork& waitWork,
                  LoadedOutput& loaded, const Start& start, Failed failed);
  ~PlaybackSession();  // as End(false)
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  // The stop call: no more flips.
  void Stop();
  // Ends the steps and the thread, then the output: with letSoundOut, its sound plays out first.
  // Hands back the session's share of the report. Once; a second call hands back nothing new.
  SessionShare End(bool letSoundOut);

 private:
  // In lockstep, whether the driver has played all it was given and waits for more.
  bool PlayedOut() const;
  void Begin(const DriverSettings& settings, bool soundSystemPaces,
             Playback::Clock::time_point startedAt);
  void RunDriverThread(bool keepsDeadlines);

  AddressSpace& memory_;
  WaitWork& waitWork_;
  const Failed failed_;
  SessionShare share_;

  // --- the program's thread only. The driver thread sees nothing of this but the steps.
  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<SharedSteps> steps_;  // of playback_, taken on this thread while it waits
  std::thread driverThread_;
  std::uint64_t switchesAtStart_ = 0;
  bool ended_ = false;

  // --- the driver thread while it runs, read by the program's thread once it has been joined
  ThreadScheduling driverScheduling_ = ThreadScheduling::NORMAL;
};

}  // namespace wavfeed::host::audio
