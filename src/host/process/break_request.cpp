#include "host/process/break_request.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include "host/machine/wake_event.h"

namespace wavfeed::host {
namespace {

constexpr int FAILURE_REQUEST = -1;

// --- raised by the signal handlers and any thread, read by the program's thread. requested
// holds the break signal, FAILURE_REQUEST, or 0 for none.
std::atomic<int> requested{0};
std::atomic<bool> actedOn{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// --- protected by failureLock; never touched by a signal handler
std::mutex failureLock;
std::string failureText;
int failureExitStatus = 0;

// --- made by the program's thread at the first reset, before any request can be raised, and
// never destroyed: a handler may raise it at any moment, even while the process exits.
WakeEvent* wakeup = nullptr;

// A request that was acted on before its wake-up came (raised on another thread, seen at a test
// point in between) takes the wake-up back, so that no wait is woken for it afterwards.
void Wake() noexcept {
  if (wakeup != nullptr) {
    wakeup->Raise();
    if (actedOn) {
      wakeup->Consume();
    }
  }
}

void TakeWakeup() noexcept {
  if (wakeup != nullptr) {
    wakeup->Consume();
  }
}

}  // namespace

void ResetBreakRequest() {
  if (wakeup == nullptr) {
    try {
      wakeup = new WakeEvent();
    } catch (const std::system_error&) {
      // No descriptor to be had: the waits go on without it, and the test points still see
      // the request.
      wakeup = nullptr;
    }
  }
  TakeWakeup();
  requested = 0;
  actedOn = false;
  std::lock_guard guard(failureLock);
  failureText.clear();
}

bool RaiseBreakRequestBySignal(int signalNumber) noexcept {
  int none = 0;
  if (!requested.compare_exchange_strong(none, signalNumber)) {
    return false;
  }
  Wake();
  return true;
}

void RaiseBreakRequestForFailure(std::string failure, int exitStatus) {
  {
    std::lock_guard guard(failureLock);
    if (requested != 0) {
      return;
    }
    // The text is in place before the request can be seen.
    failureText = std::move(failure);
    failureExitStatus = exitStatus;
    int none = 0;
    requested.compare_exchange_strong(none, FAILURE_REQUEST);
  }
  Wake();
}

std::optional<ProgramEnd> PendingBreakRequest() {
  if (actedOn) {
    return std::nullopt;
  }
  const int kind = requested;
  if (kind == 0) {
    return std::nullopt;
  }
  if (kind != FAILURE_REQUEST) {
    return ProgramEnd{0, kind, ""};
  }
  std::lock_guard guard(failureLock);
  return ProgramEnd{failureExitStatus, 0, failureText};
}

void MarkBreakRequestActedOn() noexcept {
  actedOn = true;
  TakeWakeup();
}

int BreakRequestFd() noexcept { return wakeup != nullptr ? wakeup->Descriptor() : -1; }

}  // namespace wavfeed::host
