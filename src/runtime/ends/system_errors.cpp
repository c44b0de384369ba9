#include "runtime/ends/system_errors.h"

#include <cerrno>

#include "runtime/ends/run_time_error.h"

namespace wavfeed::runtime {
namespace {

constexpr SystemErrorMapping SYSTEM_ERROR_TABLE[] = {
    {ENOMEM, ERROR_OUT_OF_MEMORY},
    // A request the system refuses as malformed: a bad handle or argument.
    {EBADF, ERROR_BAD_REQUEST},
    {EINVAL, ERROR_BAD_REQUEST},
    // A name the system cannot take.
    {ENAMETOOLONG, ERROR_BAD_FILE_NAME},
    // Too many open files, in the process or in the system.
    {EMFILE, ERROR_TOO_MANY_FILES},
    {ENFILE, ERROR_TOO_MANY_FILES},
    // The device or unit behind the name is not there.
    {ENXIO, ERROR_DEVICE_UNAVAILABLE},
    {ENODEV, ERROR_DEVICE_UNAVAILABLE},
    // A directory, a read-only medium, a busy program file or device, and a directory without
    // room for a new name all count as the access that was refused.
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_ACCESS_DENIED},
    {ENOSPC, ERROR_ACCESS_DENIED},
    {EDQUOT, ERROR_ACCESS_DENIED},
    // No medium in the drive.
    {ENOMEDIUM, ERROR_DRIVE_NOT_READY},
    // The medium failed to deliver the data, or is not one the system can read.
    {EIO, ERROR_DATA_ERROR},
    {EMEDIUMTYPE, ERROR_DATA_ERROR},
    // The open creates a missing file, so a missing name that reaches this table is a folder on
    // the way that is missing, not a folder, or a loop of links.
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
};

}  // namespace

std::span<const SystemErrorMapping> SystemErrorTable() { return SYSTEM_ERROR_TABLE; }

std::uint8_t ErrorNumberForSystemError(int systemError) {
  for (const SystemErrorMapping& mapping : SYSTEM_ERROR_TABLE) {
    if (mapping.systemError == systemError) {
      return mapping.errorNumber;
    }
  }
  return ERROR_PATH_ACCESS;
}

}  // namespace wavfeed::runtime
