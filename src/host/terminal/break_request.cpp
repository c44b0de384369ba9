#include "host/terminal/break_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace wavfeed::host::terminal {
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

// --- opened by the program's thread before any request can be raised
int wakeupPipe[2] = {-1, -1};

}  // namespace

void ResetBreakRequest() {
  if (wakeupPipe[0] < 0 && pipe2(wakeupPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeupPipe[0] = wakeupPipe[1] = -1;
  }
  DrainWakeups();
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

std::optional<BreakRequest> PendingBreakRequest() {
  if (actedOn) {
    return std::nullopt;
  }
  const int kind = requested;
  if (kind == 0) {
    return std::nullopt;
  }
  if (kind != FAILURE_REQUEST) {
    return BreakRequest{kind, "", 0};
  }
  std::lock_guard guard(failureLock);
  return BreakRequest{0, failureText, failureExitStatus};
}

void MarkBreakRequestActedOn() noexcept { actedOn = true; }

int WakeupFd() noexcept { return wakeupPipe[0]; }

void DrainWakeups() noexcept {
  char bytes[64];
  while (wakeupPipe[0] >= 0 && read(wakeupPipe[0], bytes, sizeof bytes) > 0) {
  }
}

void Wake() noexcept {
  const char byte = 1;
  // The pipe does not block: when it is full, a wake-up is already waiting.
  [[maybe_unused]] const ssize_t ignored = write(wakeupPipe[1], &byte, 1);
}

}  // namespace wavfeed::host::terminal
