#include "host/files/posix_file_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wavfeed::host {
namespace {

// O_NOCTTY: opening a terminal device must not make it the controlling terminal of a program
// that may have none.
constexpr int COMMON_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr mode_t CREATED_FILE_MODE = 0666;

OpenResult Opened(int handle) {
  if (handle < 0) {
    return {-1, errno};
  }
  return {handle, 0};
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::REGULAR;
  if (S_ISDIR(mode)) return FileKind::DIRECTORY;
  if (S_ISCHR(mode)) return FileKind::CHARACTER_DEVICE;
  if (S_ISFIFO(mode)) return FileKind::FIFO;
  if (S_ISSOCK(mode)) return FileKind::SOCKET;
  return FileKind::OTHER;
}

KindResult Kind(int statResult, const struct stat& status) {
  if (statResult != 0) {
    return {FileKind::OTHER, errno, {}};
  }
  return {KindOfMode(status.st_mode), 0, {status.st_dev, status.st_ino}};
}

}  // namespace

OpenResult PosixFileSystem::Open(const std::string& path) {
  return Opened(::open(path.c_str(), O_RDONLY | COMMON_FLAGS));
}

OpenResult PosixFileSystem::OpenWithoutWaiting(const std::string& path) {
  // O_NONBLOCK makes the open of a FIFO return before a writer comes; the reads must block again.
  const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | COMMON_FLAGS);
  if (handle < 0) {
    return {-1, errno};
  }
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int systemError = errno;
    ::close(handle);
    return {-1, systemError};
  }
  return {handle, 0};
}

OpenResult PosixFileSystem::OpenStandardInput() {
  return Opened(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
}

int PosixFileSystem::WaitForInput(int handle, int wakeupFd) {
  pollfd waits[2] = {{handle, POLLIN, 0}, {wakeupFd, POLLIN, 0}};
  const int ready = ::poll(waits, wakeupFd >= 0 ? 2 : 1, -1);
  if (ready < 0) {
    return errno;
  }
  // The wake-up goes first: the caller may have to stop rather than read.
  return wakeupFd >= 0 && waits[1].revents != 0 ? EINTR : 0;
}

OpenResult PosixFileSystem::Create(const std::string& path) {
  // O_EXCL: the name was just found missing; if something appeared under it since, or it is a
  // dangling link, creating must not open, truncate or write through it.
  return Opened(
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | COMMON_FLAGS, CREATED_FILE_MODE));
}

ReadResult PosixFileSystem::Read(int handle, char* bytes, std::size_t count) {
  const ssize_t delivered = ::read(handle, bytes, count);
  if (delivered < 0) {
    return {0, errno};
  }
  return {static_cast<std::size_t>(delivered), 0};
}

int PosixFileSystem::Close(int handle) { return ::close(handle) == 0 ? 0 : errno; }

KindResult PosixFileSystem::KindOfPath(const std::string& path) {
  struct stat status = {};
  const int result = ::stat(path.c_str(), &status);
  return Kind(result, status);
}

KindResult PosixFileSystem::KindOfHandle(int handle) {
  struct stat status = {};
  const int result = ::fstat(handle, &status);
  return Kind(result, status);
}

}  // namespace wavfeed::host
