#include "host/audio/resident/shared_steps.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace wavfeed::host::audio {
namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

int Checked(int descriptor, const char* what) {
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), what);
  }
  return descriptor;
}

bool Readable(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

// The events' data say which descriptor woke the driver thread.
void AddToWait(int epoll, int descriptor, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = descriptor;
  Checked(epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event), "epoll_ctl");
}

}  // namespace

SharedSteps::SharedSteps(Playback& playback, bool keepsDeadlines, std::function<bool()> breakRaised,
                         std::function<void(const Failure&)> failed)
    : playback_(playback),
      keepsDeadlines_(keepsDeadlines),
      breakRaised_(std::move(breakRaised)),
      failed_(std::move(failed)) {
  try {
    timer_ = Checked(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK), "timerfd");
    epoll_ = Checked(epoll_create1(EPOLL_CLOEXEC), "epoll");
    AddToWait(epoll_, timer_, EPOLLIN);
    AddToWait(epoll_, stopWake_.Descriptor(), EPOLLIN);
  } catch (...) {
    CloseDescriptors();
    throw;
  }
  if (keepsDeadlines_) {
    SetTimer(SLACK);
  } else {
    SetTimer(UNPACED_LOOK, UNPACED_LOOK);
  }
}

SharedSteps::~SharedSteps() { CloseDescriptors(); }

void SharedSteps::CloseDescriptors() {
  for (int descriptor : {epoll_, timer_}) {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
}

namespace {

timespec Timespec(std::chrono::nanoseconds duration) {
  const auto ns = duration.count();
  return {static_cast<time_t>(ns / NANOSECONDS_PER_SECOND),
          static_cast<long>(ns % NANOSECONDS_PER_SECOND)};
}

}  // namespace

// A zero duration disarms the timer; the arming also forgets an expiry not yet read. An
// interval makes it expire again and again.
void SharedSteps::SetTimer(Clock::duration fromNow, Clock::duration interval) {
  itimerspec due{};
  due.it_value = Timespec(std::chrono::duration_cast<std::chrono::nanoseconds>(fromNow));
  due.it_interval = Timespec(std::chrono::duration_cast<std::chrono::nanoseconds>(interval));
  timerfd_settime(timer_, 0, &due, nullptr);
}

// The program's wake-up descriptor stays readable until the program drains it, so the driver
// thread watches its edges: each new wake-up once. True when this call added it to the watch:
// a wake-up already there may not have been counted yet.
bool SharedSteps::WatchWakeup(int wakeupFd) {
  if (wakeupFd < 0 || watchedWakeupFd_ == wakeupFd) {
    return false;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.fd = wakeupFd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeupFd, &event) == 0) {
    watchedWakeupFd_ = wakeupFd;
  }
  return true;
}

// A descriptor the driver thread watches is asked only after a wake-up it has counted: while
// none comes, a step costs no system call.
bool SharedSteps::WakeupPending(int wakeupFd) {
  if (wakeupFd < 0) {
    return false;
  }
  if (wakeupFd != watchedWakeupFd_) {
    return Readable(wakeupFd);
  }
  const std::uint64_t seen = wakeupsSeen_;
  if (seen == wakeupsChecked_) {
    return false;
  }
  if (Readable(wakeupFd)) {
    return true;
  }
  wakeupsChecked_ = seen;
  return false;
}

// The driver thread, for each edge of the watched wake-up.
void SharedSteps::NoteWakeup() {
  ++wakeupsSeen_;
  if (programStepping_ && breakRaised_ && breakRaised_()) {
    playback_.RequestStop();
  }
}

// The wake-up is looked at once more after programStepping_ is set: a break raised between the
// two looks reaches the driver thread as an edge while the flag is set, and one counted before
// is seen here (both sides write, then read, in one order).
bool SharedSteps::StepForWaiter(const WaitWork::Waiter& waiter) {
  playback_.NoteProgramWaits(waiter.watch, waiter.writesSeen);
  const int wakeupFd = waiter.wakeupFd;
  const bool watchedAnew = WatchWakeup(wakeupFd);
  if (watchedAnew ? Readable(wakeupFd) : WakeupPending(wakeupFd)) {
    return false;
  }
  std::unique_lock token(token_, std::try_to_lock);
  if (!token) {
    waiterPresent_ = true;
    return false;
  }
  waiterPresent_ = false;
  if (ended_) {
    return false;
  }
  // The driver thread may have flipped since the wait began: the program answers that first.
  bool stepped = false;
  if (playback_.ProgramWaits()) {
    programStepping_ = true;
    stepped = !WakeupPending(wakeupFd) && TakeStep(true);
    programStepping_ = false;
  }
  const bool ended = ended_;
  token.unlock();
  if (!ended) {
    ResumeParkedTimer();
  }
  return stepped;
}

// With the token held. A step that ends the playback tells its failure, if any; none follows.
bool SharedSteps::TakeStep(bool onProgramThread) {
  stepsBegun_.fetch_add(1, std::memory_order_relaxed);
  if (keepsDeadlines_) {
    SetTimer(Clock::duration::zero());
  }
  const bool realtime = onProgramThread && keepsDeadlines_ && !realtimeRefused_;
  if (realtime) {
    if (!programScheduling_) {
      programScheduling_.emplace();
      pthread_getschedparam(pthread_self(), &programScheduling_->policy,
                            &programScheduling_->parameters);
    }
    realtimeRefused_ = RequestRealtimeScheduling() != ThreadScheduling::REALTIME;
  }
  const bool stepped = playback_.Step();
  if (realtime && !realtimeRefused_) {
    pthread_setschedparam(pthread_self(), programScheduling_->policy,
                          &programScheduling_->parameters);
  }
  if (!stepped) {
    ended_ = true;
    SetTimer(Clock::duration::zero());
    if (playback_.EndingFailure() && failed_) {
      failed_(*playback_.EndingFailure());
    }
    return false;
  }
  if (keepsDeadlines_) {
    SetTimer(SLACK);
  }
  return true;
}

// Without deadlines the timer runs on: the program's thread is late only once a whole interval
// has passed without a step begun, and not while it is inside one.
void SharedSteps::OnTimer() {
  if (keepsDeadlines_) {
    StepWhileProgramIsBusy();
    return;
  }
  const std::uint64_t begun = stepsBegun_.load(std::memory_order_relaxed);
  if (begun != stepsAtExpiry_) {
    stepsAtExpiry_ = begun;
    return;
  }
  if (ParkTimerWhileStepping()) {
    return;
  }
  StepWhileProgramIsBusy();
  stepsAtExpiry_ = stepsBegun_.load(std::memory_order_relaxed);
}

// The driver thread: true, with the timer stopped, when the program's thread holds the token.
// That thread looks for a stopped timer under the same lock once it has let the token go, so
// the timer is never left stopped while the playback goes on.
bool SharedSteps::ParkTimerWhileStepping() {
  std::lock_guard guard(timerLock_);
  const std::unique_lock token(token_, std::try_to_lock);
  if (token) {
    return false;
  }
  SetTimer(Clock::duration::zero());
  timerParked_ = true;
  return true;
}

// The program's thread, once it has let the token go after a step.
void SharedSteps::ResumeParkedTimer() {
  if (keepsDeadlines_) {
    return;
  }
  std::lock_guard guard(timerLock_);
  if (timerParked_) {
    timerParked_ = false;
    SetTimer(UNPACED_LOOK, UNPACED_LOOK);
  }
}

// The program's thread is late: steps until it waits again (its wait then holds waiterPresent_)
// or takes the token itself.
void SharedSteps::StepWhileProgramIsBusy() {
  while (!stopRequested_) {
    std::unique_lock token(token_, std::try_to_lock);
    if (!token || ended_ || !TakeStep(false) || waiterPresent_.exchange(false)) {
      return;
    }
  }
}

void SharedSteps::RunDriverThread() {
  while (!stopRequested_) {
    epoll_event events[3];
    const int count = epoll_wait(epoll_, events, 3, -1);
    for (int i = 0; i < count && !stopRequested_; ++i) {
      const int ready = events[i].data.fd;
      if (ready == timer_) {
        std::uint64_t expiries = 0;
        if (read(timer_, &expiries, sizeof expiries) == sizeof expiries) {
          OnTimer();
        }
      } else if (ready == watchedWakeupFd_) {
        NoteWakeup();
      }
    }
  }
}

void SharedSteps::Stop() {
  stopRequested_ = true;
  stopWake_.Raise();
  playback_.RequestStop();
}

}  // namespace wavfeed::host::audio
