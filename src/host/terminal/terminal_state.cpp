/*
 * Remembers the modes a terminal was found with and moves it between those and the key mode.
 * AdoptTerminal must run first: it saves the modes that EnterKeyMode starts from and that the ways
 * back restore. The atomics carry the state that signal handlers and normal code share.
 */
#include "host/terminal/terminal_state.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/terminal/escape_sequences.h"

namespace wavfeed::host::terminal {
namespace {

// Written by AdoptTerminal and EnterKeyMode before any handler is installed; only read after.
int modeFd = -1;
termios foundModes{};
termios keyModes{};

// Shared with the signal handlers.
std::atomic<int> drawFd{-1};
std::atomic<bool> keyModeWanted{false};
std::atomic<bool> cursorShown{true};
std::atomic<bool> putBack{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void SetModes(const termios& modes) noexcept {
  // TCSANOW neither waits for output to drain nor drops typed input. Only an interrupted call is
  // repeated; on another error the modes stay as they are.
  while (tcsetattr(modeFd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// Sends bytes to the screen's terminal, when there is one to write to.
void Send(std::string_view bytes) noexcept {
  const int fd = drawFd;
  while (fd >= 0 && !bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void ShowCursorAsFound() noexcept {
  Send(DEFAULT_ATTRIBUTES);
  Send(SHOW_CURSOR);
}

bool InForeground() noexcept {
  const int fd = modeFd >= 0 ? modeFd : drawFd.load();
  // When tcgetpgrp fails it gives -1, which is no process group, so the program counts as in the
  // background.
  return tcgetpgrp(fd) == getpgrp();
}

}  // namespace

void AdoptTerminal(int modeTerminalFd, int drawTerminalFd) {
  modeFd = modeTerminalFd;
  drawFd = drawTerminalFd;
  keyModeWanted = false;
  cursorShown = true;
  putBack = false;
  if (modeFd >= 0 && tcgetattr(modeFd, &foundModes) != 0) {
    // Without the modes found there is nothing to go back to, so the modes are never changed.
    modeFd = -1;
  }
}

bool SameTerminal(int fd, int otherFd) {
  struct stat one = {};
  struct stat other = {};
  return isatty(fd) == 1 && isatty(otherFd) == 1 && fstat(fd, &one) == 0 &&
         fstat(otherFd, &other) == 0 && one.st_rdev == other.st_rdev;
}

void EnterKeyMode() {
  if (modeFd < 0) {
    return;
  }
  keyModes = foundModes;
  keyModes.c_iflag &=
      ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK);
  keyModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  keyModes.c_lflag |= ISIG;
  // A read returns as soon as one byte is there, with no timer.
  keyModes.c_cc[VMIN] = 1;
  keyModes.c_cc[VTIME] = 0;
  SetModes(keyModes);
  keyModeWanted = true;
}

void RememberCursorShown(bool shown) noexcept { cursorShown = shown; }

void StopDrawing() noexcept { drawFd = -1; }

void PutTerminalBack() noexcept {
  // Cleared first, so that a stop and continue during the steps below does not enter the key mode
  // again.
  keyModeWanted = false;
  if (modeFd >= 0) {
    SetModes(foundModes);
  }
  ShowCursorAsFound();
  putBack = true;
}

void PutTerminalBackOnce() noexcept {
  // The exchange tests and sets in one step, so a signal handler cutting in here cannot also find
  // it false.
  if (!putBack.exchange(true)) {
    PutTerminalBack();
  }
}

void LeaveForSuspension() noexcept {
  // keyModeWanted stays set, which tells ResumeKeyMode to enter the key mode again.
  if (modeFd >= 0 && keyModeWanted) {
    SetModes(foundModes);
  }
  if (!putBack) {
    ShowCursorAsFound();
  }
}

void ResumeKeyMode() noexcept {
  if (putBack || (modeFd < 0 && drawFd < 0) || !InForeground()) {
    return;
  }
  if (modeFd >= 0 && keyModeWanted) {
    SetModes(keyModes);
  }
  if (!cursorShown) {
    Send(HIDE_CURSOR);
  }
}

}  // namespace wavfeed::host::terminal
