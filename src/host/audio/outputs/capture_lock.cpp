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
  std::string madePath;
  int descriptor = -1;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT) {
    // Made here, so that a run started beside this one finds it and its lock at its own load.
    descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor >= 0) {
      madePath = path;
    } else if (errno != EEXIST) {
      return Failure::LoadFailed(std::strerror(errno));
    } else if (stat(path.c_str(), &status) != 0) {
      return HeldCapture();  // a link to no file yet: O_EXCL never follows one
    }
    // Else another run made it first: it is taken as a file found.
  }
  if (descriptor < 0) {
    if (!S_ISREG(status.st_mode)) {
      return HeldCapture();
    }
    // Not truncated: a run that ends before the capture begins leaves the file as it found it.
    descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
      return Failure::LoadFailed(std::strerror(errno));
    }
  }
  if (auto why = LockCapture(descriptor)) {
    close(descriptor);  // a file made here that another run locked first is that run's now
    return Failure::LoadFailed(*std::move(why));
  }
  return HeldCapture(descriptor, std::move(madePath));
}

// The made file is removed while it is still locked, and only while the path still names it
// empty, so that no other run's file is removed.
void HeldCapture::Close() {
  if (descriptor_ < 0) {
    return;
  }
  struct stat held = {};
  struct stat named = {};
  if (!madePath_.empty() && fstat(descriptor_, &held) == 0 &&
      stat(madePath_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino && held.st_size == 0) {
    unlink(madePath_.c_str());
  }
  close(descriptor_);
  descriptor_ = -1;
  madePath_.clear();
}

HeldCapture::~HeldCapture() { Close(); }

HeldCapture::HeldCapture(HeldCapture&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), madePath_(std::move(other.madePath_)) {
  other.madePath_.clear();
}

HeldCapture& HeldCapture::operator=(HeldCapture&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    madePath_ = std::move(other.madePath_);
    other.madePath_.clear();
  }
  return *this;
}

int HeldCapture::Release() {
  madePath_.clear();
  return std::exchange(descriptor_, -1);
}

}  // namespace wavfeed::host::audio
