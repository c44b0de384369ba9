#include "host/audio/outputs/capture_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace wavfeed::host::audio {
namespace {

bool IsRegularFile(int descriptor) {
  struct stat status = {};
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool HoldsBytes(int descriptor) {
  struct stat status = {};
  return fstat(descriptor, &status) == 0 && status.st_size > 0;
}

}  // namespace

std::optional<std::string> LockCapture(int descriptor) {
  if (!IsRegularFile(descriptor)) {
    return std::nullopt;
  }
  while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return CAPTURE_LOCKED;
    }
    if (errno != EINTR) {
      return std::strerror(errno);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ClaimCaptureFile(int descriptor) {
  if (auto failure = LockCapture(descriptor)) {
    return failure;
  }
  // An empty file is left as it is: ext4 writes back a file truncated to nothing when it is
  // closed, which would make every render to a new file wait for the disk.
  if (IsRegularFile(descriptor) && HoldsBytes(descriptor) && ftruncate(descriptor, 0) != 0) {
    return std::strerror(errno);
  }
  return std::nullopt;
}

Expected<HeldCapture> HeldCapture::Take(const std::string& path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return HeldCapture();
  }
  // Not truncated: a run that ends before the capture begins leaves the file as it found it.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return Failure::LoadFailed(std::strerror(errno));
  }
  if (auto why = LockCapture(descriptor)) {
    close(descriptor);
    return Failure::LoadFailed(*std::move(why));
  }
  return HeldCapture(descriptor);
}

HeldCapture::~HeldCapture() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

HeldCapture::HeldCapture(HeldCapture&& other) noexcept : descriptor_(other.Release()) {}

HeldCapture& HeldCapture::operator=(HeldCapture&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    descriptor_ = other.Release();
  }
  return *this;
}

int HeldCapture::Release() { return std::exchange(descriptor_, -1); }

}  // namespace wavfeed::host::audio
