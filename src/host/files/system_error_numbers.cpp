#include "host/files/system_error_numbers.h"

#include <cerrno>

namespace wavfeed::host {
namespace {

struct SystemErrorMapping {
  int systemError;
  std::uint8_t errorNumber;
};

constexpr std::uint8_t OTHER_SYSTEM_ERROR = 75;

constexpr SystemErrorMapping SYSTEM_ERROR_TABLE[] = {
    // 7: memory exhausted.
    {ENOMEM, 7},
    // 51: a request the system refuses as malformed: a bad handle or argument.
    {EBADF, 51},
    {EINVAL, 51},
    // 64: a name the system cannot take.
    {ENAMETOOLONG, 64},
    // 67: too many open files, in the process or in the system.
    {EMFILE, 67},
    {ENFILE, 67},
    // 68: the device or unit behind the name is not there.
    {ENXIO, 68},
    {ENODEV, 68},
    // 70: access denied. A directory, a read-only medium, a busy program file or device, and a
    // directory without room for a new name all count as the access that was refused.
    {EACCES, 70},
    {EPERM, 70},
    {EROFS, 70},
    {EISDIR, 70},
    {ETXTBSY, 70},
    {EBUSY, 70},
    {ENOSPC, 70},
    {EDQUOT, 70},
    // 71: drive not ready: no medium in the drive.
    {ENOMEDIUM, 71},
    // 72: the medium failed to deliver the data, or is not one the system can read.
    {EIO, 72},
    {EMEDIUMTYPE, 72},
    // 76: path not found. The open creates a missing file, so a missing name that reaches this
    // table is a folder on the way that is missing, not a folder, or a loop of links.
    {ENOENT, 76},
    {ENOTDIR, 76},
    {ELOOP, 76},
};

}  // namespace

std::uint8_t ErrorNumberForSystemError(int systemError) {
  for (const SystemErrorMapping& mapping : SYSTEM_ERROR_TABLE) {
    if (mapping.systemError == systemError) {
      return mapping.errorNumber;
    }
  }
  return OTHER_SYSTEM_ERROR;
}

}  // namespace wavfeed::host
