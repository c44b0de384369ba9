#pragma once

#include <optional>
#include <string>
#include <variant>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// Two runs capturing into one file would each write their header over the other's and mix their
// sound. So a capture into a regular file holds an exclusive advisory lock on it (flock, on its
// open file) from the driver's load, or from the capture's open where the file is made only then,
// until the capture closes it; a run that finds the lock taken is refused. A FIFO or a device
// takes what each of its writers gives it, as it always has: it is never locked.

// The failure when another run holds the capture's lock.
inline constexpr const char* CAPTURE_LOCKED = "another run is writing it";

// Locks the open file when it is a regular file, without waiting; the failure's reason otherwise
// (CAPTURE_LOCKED, or the system's). Locking a file already locked through the same open file
// keeps the lock.
std::optional<std::string> LockCapture(int descriptor);

// Locks the open file as LockCapture does, then, for a regular file, empties it: the lock comes
// first, so that a run refused for another's lock cuts nothing of that run's capture.
std::optional<std::string> ClaimCaptureFile(int descriptor);

// The capture file as the driver holds it from its load to the capture's open: an existing regular
// file opened for writing, without creating or truncating it, and locked. Nothing is held for a
// path that names no file yet (nothing is created at load), nor for a FIFO or a device.
class HeldCapture {
 public:
  HeldCapture() = default;  // nothing held
  // The failure (LOAD_FAILED) with its reason alone when the file cannot be opened for writing or
  // another run holds it.
  static Expected<HeldCapture> Take(const std::string& path);
  ~HeldCapture();
  HeldCapture(HeldCapture&& other) noexcept;
  HeldCapture& operator=(HeldCapture&& other) noexcept;

  // The open file, now the caller's to close, with its lock; -1 when nothing is held.
  int Release();

 private:
  explicit HeldCapture(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace wavfeed::host::audio
