/*
 * Pins the mapping from errno values to the program's error numbers: values with a number of their
 * own are checked against a table, and a sample of others must fall through to 75.
 */
#include "host/files/system_error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace wavfeed::host {
namespace {

struct Mapping {
  int systemError;
  int errorNumber;
};

TEST(SystemErrorNumbersTest, EveryTableRowGivesItsNumber) {
  const Mapping mappings[] = {
      {ENOMEM, 7},       {EBADF, 51},        {EINVAL, 51},  {ENAMETOOLONG, 64}, {EMFILE, 67},
      {ENFILE, 67},      {ENXIO, 68},        {ENODEV, 68},  {EACCES, 70},       {EPERM, 70},
      {EROFS, 70},       {EISDIR, 70},       {ETXTBSY, 70}, {EBUSY, 70},        {ENOSPC, 70},
      {EDQUOT, 70},      {ENOMEDIUM, 71},    {EIO, 72},     {EMEDIUMTYPE, 72},  {ENOENT, 76},
      {ENOTDIR, 76},     {ELOOP, 76},
  };
  for (const Mapping& mapping : mappings) {
    EXPECT_EQ(ErrorNumberForSystemError(mapping.systemError), mapping.errorNumber)
        << "errno " << mapping.systemError;
  }
}

TEST(SystemErrorNumbersTest, EveryOtherValueGivesTheCatchAllNumber) {
  // Zero gives 75 too and not a success value, so a caller must know that a call failed before
  // asking for its number.
  for (const int systemError : {EEXIST, EOVERFLOW, ESTALE, ETIMEDOUT, EINTR, 0, 100000}) {
    EXPECT_EQ(ErrorNumberForSystemError(systemError), 75) << "errno " << systemError;
  }
}

}  // namespace
}  // namespace wavfeed::host
