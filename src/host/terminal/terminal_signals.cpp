#include "host/terminal/terminal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "host/terminal/terminal_state.h"

namespace wavfeed::host::terminal {
namespace {

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int HANDLED_COUNT = sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0];

// --- written by the handlers, read and cleared by the program's thread
std::atomic<int> breakSignal{0};
std::atomic<bool> breakActedOn{false};
std::atomic<bool> resizeNoticed{false};
static_assert(std::atomic<int>::is_always_lock_free);

// --- set up by the program's thread before any handler can run
int wakeupPipe[2] = {-1, -1};
struct sigaction foundActions[HANDLED_COUNT];
bool installed[HANDLED_COUNT] = {};

void Wake() noexcept {
  const char byte = 1;
  // The pipe does not block: when it is full, a wakeup is already waiting.
  [[maybe_unused]] const ssize_t ignored = write(wakeupPipe[1], &byte, 1);
}

void SetDisposition(int signalNumber, void (*handler)(int)) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int breakSignalNumber : BREAK_SIGNALS) {
    sigaddset(&action.sa_mask, breakSignalNumber);
  }
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

void Unblock(int signalNumber) noexcept {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

[[noreturn]] void EndNowBySignal(int signalNumber) noexcept {
  PutTerminalBack();
  EndProcessBySignal(signalNumber);
}

void OnBreakRequest(int signalNumber) {
  const int savedErrno = errno;
  int none = 0;
  if (!breakSignal.compare_exchange_strong(none, signalNumber)) {
    EndNowBySignal(signalNumber);
  }
  Wake();
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  ResumeKeyMode();
  resizeNoticed = true;
  Wake();
  errno = savedErrno;
}

void OnSuspend(int) {
  const int savedErrno = errno;
  LeaveForSuspension();
  SetDisposition(SIGTSTP, SIG_DFL);
  Unblock(SIGTSTP);
  raise(SIGTSTP);
  // Here the process runs again: continued, or never stopped because no shell is there to
  // continue it (an orphaned process group).
  SetDisposition(SIGTSTP, OnSuspend);
  OnContinue(SIGCONT);
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  resizeNoticed = true;
  Wake();
  errno = savedErrno;
}

using Handler = void (*)(int);

Handler HandlerFor(int signalNumber) {
  switch (signalNumber) {
    case SIGTSTP:
      return OnSuspend;
    case SIGCONT:
      return OnContinue;
    case SIGWINCH:
      return OnResize;
    default:
      return OnBreakRequest;
  }
}

void OpenWakeupPipe() {
  if (wakeupPipe[0] < 0 && pipe2(wakeupPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeupPipe[0] = wakeupPipe[1] = -1;
  }
}

}  // namespace

void InstallSignalHandlers() {
  OpenWakeupPipe();
  DrainWakeups();
  breakSignal = 0;
  breakActedOn = false;
  resizeNoticed = false;
  for (int i = 0; i < HANDLED_COUNT; ++i) {
    if (installed[i]) {
      continue;
    }
    const int signalNumber = HANDLED_SIGNALS[i];
    sigaction(signalNumber, nullptr, &foundActions[i]);
    if (foundActions[i].sa_handler == SIG_IGN && signalNumber != SIGCONT && signalNumber != SIGWINCH) {
      continue;
    }
    SetDisposition(signalNumber, HandlerFor(signalNumber));
    installed[i] = true;
  }
}

void UninstallSignalHandlers() {
  for (int i = 0; i < HANDLED_COUNT; ++i) {
    if (installed[i]) {
      sigaction(HANDLED_SIGNALS[i], &foundActions[i], nullptr);
      installed[i] = false;
    }
  }
}

int PendingBreakSignal() noexcept { return breakActedOn ? 0 : breakSignal.load(); }

void MarkBreakActedOn() noexcept { breakActedOn = true; }

bool TakeResizeNotice() noexcept { return resizeNoticed.exchange(false); }

int WakeupFd() noexcept { return wakeupPipe[0]; }

void DrainWakeups() noexcept {
  char bytes[64];
  while (wakeupPipe[0] >= 0 && read(wakeupPipe[0], bytes, sizeof bytes) > 0) {
  }
}

void EndProcessBySignal(int signalNumber) noexcept {
  SetDisposition(signalNumber, SIG_DFL);
  Unblock(signalNumber);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace wavfeed::host::terminal
