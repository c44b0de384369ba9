#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/resident/playback.h"
#include "host/audio/resident/realtime_scheduling.h"
#include "host/machine/wait_work.h"
#include "host/machine/wake_event.h"

namespace wavfeed::host::audio {

// The playback's steps (Playback::Step), taken by whichever of two threads is there to take
// them, so that a buffer costs the process one wake-up, as on the one CPU of the machine the
// program was made for, where the driver's interrupt did its work while the program waited:
//
// - The program's thread, while it waits for the status byte (AddressSpace::SetWaitWork), takes
//   the step itself: the output's Play blocks it until the output needs the next buffer, and the
//   step's flip is the write its wait waits for.
// - The driver thread takes the steps only when the program's thread is late, so that the sound
//   never waits for the program (a slow read, the final wait). Where there are deadlines, each
//   step, as it ends, sets a timer for the moment by which the next must have begun (SLACK); a
//   step that begins first disarms it, so while the program keeps up nothing wakes the driver
//   thread. Where there are none (a render, whose steps follow each other within microseconds),
//   the timer instead runs every UNPACED_LOOK from the start, and takes a step only when none
//   has begun since its last expiry: no system call per step. An expiry that finds a step under
//   way stops the timer until the step's end (a capture's reader may hold a step long). Once
//   woken the driver thread steps back to back until the program's thread waits again, which
//   then sleeps until that step's flip.
// - The output's Play may last a buffer and does not watch the program's wake-up descriptor, so
//   while the program's thread is inside a step the driver thread watches it: a break raised
//   then (breakRaised) stops the playback, and the program acts on the break at once. The
//   driver thread also counts each wake-up it sees, so that the program's thread asks the
//   descriptor itself only after a new one.
//
// A lock (the token) lets one step run at a time and hands each step's writes to the next.
// Whichever thread meets the output's failure tells failed, once, with the token held.
class SharedSteps {
 public:
  using Clock = Playback::Clock;
  // How long after a step the driver thread takes the next one. The program's refill takes tens
  // to hundreds of microseconds; the rest of the output's guard (StreamTiming) is left to the
  // driver thread's wake-up, and to a sound server that takes the stream in pieces of 20 ms and
  // more (with 23 ms here, PipeWire's pulse socket lost sound at the final wait's takeover).
  static constexpr std::chrono::milliseconds SLACK{1};
  // How often the timer looks where there are no deadlines: the final wait's buffers are taken
  // within two of these after the program's last step.
  static constexpr std::chrono::microseconds UNPACED_LOOK{250};

  // keepsDeadlines: the program's thread takes its steps in real-time scheduling where the system
  // allows it, as the driver thread does. The timer is armed for the first step at once. Throws
  // std::system_error when no descriptor can be had.
  SharedSteps(Playback& playback, bool keepsDeadlines, std::function<bool()> breakRaised,
              std::function<void(const Failure&)> failed);
  ~SharedSteps();
  SharedSteps(const SharedSteps&) = delete;
  SharedSteps& operator=(const SharedSteps&) = delete;

  // The work of the program's wait for the status byte (WaitWork): tells the playback that the
  // program waits (Playback::NoteProgramWaits), then takes one step and returns true; false
  // without a step while the waiter's wakeupFd is readable (from its first call, and after each
  // wake-up the driver thread has seen), while the driver thread holds the token, once the
  // driver thread has flipped the byte since the wait began, or once the playback has ended.
  bool StepForWaiter(const WaitWork::Waiter& waiter);
  // The driver thread, from the start call until Stop: sleeps, and steps when the timer says.
  void RunDriverThread();
  // Any thread: ends RunDriverThread soon, and the playback.
  void Stop();

 private:
  bool TakeStep(bool onProgramThread);
  void StepWhileProgramIsBusy();
  void SetTimer(Clock::duration fromNow, Clock::duration interval = Clock::duration::zero());
  void OnTimer();
  bool ParkTimerWhileStepping();
  void ResumeParkedTimer();
  bool WatchWakeup(int wakeupFd);
  bool WakeupPending(int wakeupFd);
  void NoteWakeup();
  void CloseDescriptors();

  Playback& playback_;
  const bool keepsDeadlines_;
  const std::function<bool()> breakRaised_;
  const std::function<void(const Failure&)> failed_;
  int timer_ = -1;  // timerfd: the driver thread's step is due
  int epoll_ = -1;  // the driver thread's wait: the timer, the stop, the program's wake-up
  WakeEvent stopWake_;

  // The program's thread's own scheduling, put back after each of its steps.
  struct Scheduling {
    int policy;
    sched_param parameters;
  };

  // --- protected by token_: held by the thread that steps
  std::mutex token_;
  bool ended_ = false;
  bool realtimeRefused_ = false;  // the program's thread was refused real-time scheduling
  std::optional<Scheduling> programScheduling_;

  // --- the program's thread
  std::uint64_t wakeupsChecked_ = 0;  // the driver thread's count when the descriptor was asked

  // --- the driver thread
  std::uint64_t stepsAtExpiry_ = 0;

  // --- protected by timerLock_; the driver thread only tries the token while it holds the lock
  std::mutex timerLock_;
  bool timerParked_ = false;

  // --- any thread
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> waiterPresent_{false};     // the program's thread waits for a driver's step
  std::atomic<bool> programStepping_{false};   // the program's thread is inside a step
  std::atomic<int> watchedWakeupFd_{-1};       // in the driver thread's wait, edge-triggered
  std::atomic<std::uint64_t> wakeupsSeen_{0};  // its edges, as the driver thread saw them
  std::atomic<std::uint64_t> stepsBegun_{0};
};

}  // namespace wavfeed::host::audio
