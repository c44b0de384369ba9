// The capture's lock on real files: one run holds a regular file from the driver's load, another
// is refused and changes nothing of it; a file not made yet, a FIFO and a device are never held.

#include "host/audio/outputs/capture_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/file_snapshot.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

using wavfeed::testing::FileSnapshot;

// ADD_FAILURE records the refusal and lets the test go on; an ASSERT macro would not compile here,
// since the function returns a value. The caller then gets a default HeldCapture.
HeldCapture TakeOrFail(const std::string& path) {
  auto taken = HeldCapture::Take(path);
  if (auto* failure = std::get_if<Failure>(&taken)) {
    ADD_FAILURE() << failure->sentence;
    return {};
  }
  return std::get<HeldCapture>(std::move(taken));
}

class CaptureLockTest : public ::testing::Test {
 protected:
  // The file must exist with some bytes in it before each test: a missing file is not held, and
  // only old content can show whether a claim emptied it.
  void SetUp() override { tools::WriteFileBytes(path_, "an earlier capture"); }

  wavfeed::testing::TempDir dir_;
  const std::string path_ = dir_ / "capture.wav";
};

TEST_F(CaptureLockTest, ASecondRunIsRefusedAFileTheFirstHoldsAndChangesNothing) {
  const FileSnapshot before = FileSnapshot::Of(path_);
  {
    // The block bounds the life of first: its destructor lets the lock go, and the Take after the
    // block depends on that.
    HeldCapture first = TakeOrFail(path_);
    auto second = HeldCapture::Take(path_);
    ASSERT_TRUE(std::holds_alternative<Failure>(second));
    EXPECT_EQ(std::get<Failure>(second).sentence, CAPTURE_LOCKED);
    // Opened without O_TRUNC, so the open itself changes nothing and the snapshot below shows what
    // the refused claim did.
    const int later = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(later, 0);
    EXPECT_EQ(ClaimCaptureFile(later), CAPTURE_LOCKED) << "refused before it truncates";
    close(later);
    EXPECT_EQ(FileSnapshot::Of(path_), before) << "taken without truncating";
  }
  HeldCapture again = TakeOrFail(path_);
  EXPECT_GE(again.Release(), 0) << "the lock went with the first holder";
}

// The lock goes with the descriptor into the capture, which claims it again and empties it.
TEST_F(CaptureLockTest, TheHolderClaimsItsFileAndEmptiesIt) {
  HeldCapture held = TakeOrFail(path_);
  const int descriptor = held.Release();
  ASSERT_GE(descriptor, 0);
  // Release hands the descriptor over once; from then on closing it is up to the test.
  EXPECT_EQ(held.Release(), -1);
  EXPECT_EQ(ClaimCaptureFile(descriptor), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(path_), 0u);
  // The lock lasts while the descriptor is open, so a new Take is still refused after the claim.
  EXPECT_EQ(std::get<Failure>(HeldCapture::Take(path_)).sentence, CAPTURE_LOCKED);
  close(descriptor);
}

struct UnheldPath {
  const char* label;
  std::string path;
};

TEST_F(CaptureLockTest, AFileNotMadeYetAFifoAndADeviceAreNeverHeld) {
  const std::string fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const UnheldPath cases[] = {
      {"a file not made yet", dir_ / "later.wav"},
      {"a FIFO", fifo},
      {"a device", "/dev/null"},
  };
  for (const UnheldPath& unheld : cases) {
    SCOPED_TRACE(unheld.label);
    // Not being held is no failure: Take still gives a HeldCapture, whose Release returns -1. The
    // second Take, with first still in scope, is not refused either.
    HeldCapture first = TakeOrFail(unheld.path);
    EXPECT_EQ(first.Release(), -1);
    HeldCapture second = TakeOrFail(unheld.path);
    EXPECT_EQ(second.Release(), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "later.wav")) << "nothing is made at load";
  const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  EXPECT_EQ(ClaimCaptureFile(device), std::nullopt);
  EXPECT_EQ(ClaimCaptureFile(device), std::nullopt) << "a device is shared";
  close(device);
}

}  // namespace
}  // namespace wavfeed::host::audio
