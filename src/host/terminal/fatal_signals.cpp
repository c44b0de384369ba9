#include "host/terminal/fatal_signals.h"

#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <iterator>

#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_state.h"

namespace wavfeed::host::terminal {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t FATAL_COUNT = std::size(FATAL_SIGNALS);
// Enough for PutTerminalBack and a sanitizer's handler behind it.
constexpr std::size_t HANDLER_STACK_BYTES = std::size_t{64} * 1024;

// --- set up by the program's thread before any handler can run; only read by the handler
struct sigaction foundActions[FATAL_COUNT];
bool installed[FATAL_COUNT] = {};
alignas(16) char handlerStack[HANDLER_STACK_BYTES];
bool ownStackInstalled = false;

std::size_t IndexOf(int signalNumber) {
  std::size_t index = 0;
  while (FATAL_SIGNALS[index] != signalNumber) {
    ++index;
  }
  return index;
}

bool Ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// A positive code is the kernel's own: a fault of the instruction that was running (for SIGQUIT
// and SIGABRT it would be the terminal's key or abort, never a fault).
bool RaisedByTheProcessor(int signalNumber, const siginfo_t* info) {
  return signalNumber != SIGQUIT && signalNumber != SIGABRT && info->si_code > 0;
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void*) {
  PutTerminalBack();
  sigaction(signalNumber, &foundActions[IndexOf(signalNumber)], nullptr);
  if (RaisedByTheProcessor(signalNumber, info)) {
    return;
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  // A handler found at start that came back: the default action still ends the process.
  EndProcessBySignal(signalNumber);
}

void GiveHandlerAStack() {
  stack_t current{};
  const bool hasOne = sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
  if (hasOne) {
    return;  // ours from before, or a sanitizer's
  }
  stack_t own{};
  own.ss_sp = handlerStack;
  own.ss_size = sizeof handlerStack;
  ownStackInstalled = sigaltstack(&own, nullptr) == 0;
}

void TakeOwnStackBack() {
  if (ownStackInstalled) {
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    ownStackInstalled = false;
  }
}

}  // namespace

void InstallFatalSignalHandlers() {
  GiveHandlerAStack();
  for (std::size_t i = 0; i < FATAL_COUNT; ++i) {
    if (installed[i]) {
      continue;
    }
    sigaction(FATAL_SIGNALS[i], nullptr, &foundActions[i]);
    if (Ignored(foundActions[i])) {
      continue;
    }
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    // Nothing else runs in between: the terminal is put back whole before the end.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(FATAL_SIGNALS[i], &action, nullptr);
    installed[i] = true;
  }
}

void UninstallFatalSignalHandlers() {
  for (std::size_t i = 0; i < FATAL_COUNT; ++i) {
    if (installed[i]) {
      sigaction(FATAL_SIGNALS[i], &foundActions[i], nullptr);
      installed[i] = false;
    }
  }
  TakeOwnStackBack();
}

}  // namespace wavfeed::host::terminal
