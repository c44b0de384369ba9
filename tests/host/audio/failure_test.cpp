#include "host/audio/failure.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

// A refused setting is a usage error, as a malformed one is before the run; whatever else the
// driver meets is a failed output.
TEST(DriverFailureTest, EachKindOfFailureHasItsExitStatus) {
  EXPECT_EQ(ExitStatusOf(Failure::SettingRefused("x")), EXIT_USAGE_ERROR);
  EXPECT_EQ(ExitStatusOf(Failure::OutputFailed("x")), EXIT_OUTPUT_FAILED);
  EXPECT_EQ(ExitStatusOf(Failure::LoadFailed("x")), EXIT_OUTPUT_FAILED);
}

}  // namespace
}  // namespace wavfeed::host::audio
