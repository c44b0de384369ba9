#include "host/terminal/terminal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>

#include "host/machine/wake_event.h"
#include "host/process/break_request.h"
#include "host/terminal/terminal_state.h"

namespace wavfeed::host::terminal {
namespace {

constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
constexpr int HANDLED_COUNT = sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0];

// --- written by the handlers, read and cleared by the program's thread
std::atomic<bool> resizeNoticed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// --- made by the program's thread at the first installation, before any handler can run, and
// never destroyed: a handler may raise it at any moment, even while the process exits.
WakeEvent* resizeWakeup = nullptr;

// --- set up by the program's thread before any handler can run
struct sigaction foundActions[HANDLED_COUNT];
bool installed[HANDLED_COUNT] = {};

void SetDisposition(int signalNumber, void (*handler)(int)) noexcept {
  struct sigaction action = {};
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
  if (!RaiseBreakRequestBySignal(signalNumber)) {
    EndNowBySignal(signalNumber);
  }
  errno = savedErrno;
}

void NoteResize() noexcept {
  resizeNoticed = true;
  if (resizeWakeup != nullptr) {
    resizeWakeup->Raise();
  }
}

void OnContinue(int) {
  const int savedErrno = errno;
  ResumeKeyMode();
  NoteResize();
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
  NoteResize();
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

}  // namespace

void InstallSignalHandlers() {
  ResetBreakRequest();
  if (resizeWakeup == nullptr) {
    try {
      resizeWakeup = new WakeEvent();
    } catch (const std::system_error&) {
      // No descriptor to be had: the key wait then sees a resize at its next key.
      resizeWakeup = nullptr;
    }
  }
  resizeNoticed = false;
  ConsumeResizeWakeup();
  for (int i = 0; i < HANDLED_COUNT; ++i) {
    if (installed[i]) {
      continue;
    }
    const int signalNumber = HANDLED_SIGNALS[i];
    sigaction(signalNumber, nullptr, &foundActions[i]);
    if (foundActions[i].sa_handler == SIG_IGN && signalNumber != SIGCONT &&
        signalNumber != SIGWINCH) {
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

bool TakeResizeNotice() noexcept { return resizeNoticed.exchange(false); }

int ResizeWakeupFd() noexcept { return resizeWakeup != nullptr ? resizeWakeup->Descriptor() : -1; }

void ConsumeResizeWakeup() noexcept {
  if (resizeWakeup != nullptr) {
    resizeWakeup->Consume();
  }
}

void EndProcessBySignal(int signalNumber) noexcept {
  SetDisposition(signalNumber, SIG_DFL);
  Unblock(signalNumber);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace wavfeed::host::terminal
