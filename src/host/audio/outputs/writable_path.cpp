#include "host/audio/outputs/writable_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace wavfeed::host::audio {
namespace {

namespace fs = std::filesystem;

// As the system gives up on a chain of links (ELOOP).
constexpr int MAX_LINKS_FOLLOWED = 40;

std::optional<std::string> ReasonOf(int error) {
  return error == 0 ? std::nullopt : std::optional<std::string>(std::strerror(error));
}

// The rights checked are the effective ones, which open() checks too; a read-only mount answers
// EROFS.
std::optional<std::string> WhyNotAccessible(const char* path, int mode) {
  return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0 ? std::nullopt : ReasonOf(errno);
}

bool IsLink(const fs::path& path) {
  struct stat status = {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// weakly_canonical follows every link that leads to a file; what it leaves is a link whose file
// is not there yet, which a write would create, so it is followed by hand.
fs::path ResolvedPath(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  for (int followed = 0; !error && followed < MAX_LINKS_FOLLOWED && IsLink(resolved); ++followed) {
    const fs::path target = fs::read_symlink(resolved, error);
    if (!error) {
      resolved = fs::weakly_canonical(resolved.parent_path() / target, error);
    }
  }
  return error ? fs::absolute(path, error).lexically_normal() : resolved;
}

bool NameOneFile(const std::string& first, const std::string& second) {
  struct stat firstStatus = {};
  struct stat secondStatus = {};
  if (stat(first.c_str(), &firstStatus) == 0 && stat(second.c_str(), &secondStatus) == 0) {
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
  }
  return ResolvedPath(first) == ResolvedPath(second);
}

std::optional<std::string> WhyUnwritable(const std::string& path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? ReasonOf(EISDIR) : WhyNotAccessible(path.c_str(), W_OK);
  }
  if (errno != ENOENT) {
    return ReasonOf(errno);  // a folder on the way that is a file, or may not be searched
  }
  // No file there yet: the write would create it in its folder, which must be one and take it.
  const fs::path folder = ResolvedPath(path).parent_path();
  if (stat(folder.c_str(), &status) != 0) {
    return ReasonOf(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return ReasonOf(ENOTDIR);
  }
  return WhyNotAccessible(folder.c_str(), W_OK | X_OK);
}

}  // namespace wavfeed::host::audio
