#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// Two runs capturing into one file would each write their header over the other's and mix their
// sound. So a capture into a regular file holds an exclusive advisory lock on it (flock, on its
// open file) from the driver's load until the capture closes it, a file not there yet made empty
// at the load for it; a run that finds the lock taken is refused before anything is drawn. A FIFO
// or a device takes what each of its writers gives it, as it always has: it is never locked.

// The failure when another run holds the capture's lock.
inline constexpr const char* CAPTURE_LOCKED = "another run is writing it";

// Locks the open file when it is a regular file, without waiting; the failure's reason otherwise
// (CAPTURE_LOCKED, or the system's). Locking a file already locked through the same open file
// keeps the lock.
std::optional<std::string> LockCapture(int descriptor);

// Locks the open file as LockCapture does, then, for a regular file, empties it: the lock comes
// first, so that a run refused for another's lock cuts nothing of that run's capture.
std::optional<std::string> ClaimCaptureFile(int descriptor);

// The capture file as the driver holds it from its load to the capture's open: a regular file
// opened for writing and locked, an existing one without truncating it, one that was not there
// made empty. A file made here and never handed to the capture (the run ended before its start
// call) is removed again, so that such a run leaves the path as it found it. Nothing is held for
// a FIFO or a device, nor for a link that leads to no file yet (the capture's open follows it).
class HeldCapture {
 public:
  HeldCapture() = default;  // nothing held
  // The failure (LOAD_FAILED) with its reason alone when the file cannot be opened or made for
  // writing or another run holds it.
  static Expected<HeldCapture> Take(const std::string& path);
  ~HeldCapture();
  HeldCapture(HeldCapture&& other) noexcept;
  HeldCapture& operator=(HeldCapture&& other) noexcept;

  // The open file, now the caller's to close, with its lock, and kept whoever made it; -1 when
  // nothing is held.
  int Release();

 private:
  HeldCapture(int descriptor, std::string madePath)
      : descriptor_(descriptor), madePath_(std::move(madePath)) {}
  void Close();

  int descriptor_ = -1;
  std::string madePath_;  // the path the file was made at, when Take made it
};

}  // namespace wavfeed::host::audio
