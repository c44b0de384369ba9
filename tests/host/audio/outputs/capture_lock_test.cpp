// The capture's lock on real files: one run holds a regular file from the driver's load, another
// is refused and changes nothing of it; a file not there yet is made and held, and removed when
// the run never reached its capture; a FIFO, a device and a link to no file are never held.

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

// A second run started beside the first is refused at its load as for a file found; the file
// goes with the hold unless the capture took it, or something else wrote into it meanwhile.
TEST_F(CaptureLockTest, AFileNotThereYetIsMadeAndHeldAndRemovedWhenNeverHandedOn) {
  const std::string later = dir_ / "later.wav";
  {
    HeldCapture first = TakeOrFail(later);
    ASSERT_TRUE(std::filesystem::exists(later));
    EXPECT_EQ(std::filesystem::file_size(later), 0u);
    auto second = HeldCapture::Take(later);
    ASSERT_TRUE(std::holds_alternative<Failure>(second));
    EXPECT_EQ(std::get<Failure>(second).sentence, CAPTURE_LOCKED);
  }
  EXPECT_FALSE(std::filesystem::exists(later)) << "the run never reached its capture";

  {
    HeldCapture moved = TakeOrFail(later);
    HeldCapture holder = std::move(moved);
  }
  EXPECT_FALSE(std::filesystem::exists(later)) << "the removal goes with the hold";

  HeldCapture handedOn = TakeOrFail(later);
  const int descriptor = handedOn.Release();
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  EXPECT_TRUE(std::filesystem::exists(later)) << "the capture's file now";
  std::filesystem::remove(later);

  {
    HeldCapture held = TakeOrFail(later);
    tools::WriteFileBytes(later, "written by another");
  }
  EXPECT_TRUE(std::filesystem::exists(later)) << "a file that holds bytes is not removed";
}

TEST_F(CaptureLockTest, AFifoADeviceAndALinkToNoFileAreNeverHeld) {
  const std::string fifo = dir_ / "fifo.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_ / "link.wav";
  std::filesystem::create_symlink(dir_ / "target.wav", link);
  const UnheldPath cases[] = {
      {"a FIFO", fifo},
      {"a device", "/dev/null"},
      {"a link to no file yet", link},
  };
  for (const UnheldPath& unheld : cases) {
    SCOPED_TRACE(unheld.label);
    HeldCapture first = TakeOrFail(unheld.path);
    EXPECT_EQ(first.Release(), -1);
    HeldCapture second = TakeOrFail(unheld.path);
    EXPECT_EQ(second.Release(), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target.wav")) << "the capture's open makes it";
  const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  EXPECT_EQ(ClaimCaptureFile(device), std::nullopt);
  EXPECT_EQ(ClaimCaptureFile(device), std::nullopt) << "a device is shared";
  close(device);
}

}  // namespace
}  // namespace wavfeed::host::audio
