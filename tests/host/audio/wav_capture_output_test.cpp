#include "host/audio/wav_capture_output.h"

#include <gtest/gtest.h>

#include <string>

#include "host/audio/driver_test_program.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<WavCaptureOutput> OpenOrFail(const std::string& path, std::uint16_t rateHz) {
  auto opened = WavCaptureOutput::Open(path, rateHz);
  if (auto* error = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<WavCaptureOutput>>(opened));
}

TEST(WavCaptureOutputTest, AppendsEveryBufferInOrderUnderACanonicalHeader) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  const std::string first = testing::NoisyData(16384, 1);
  const std::string second = testing::NoisyData(100, 2);
  for (const bool letSoundOut : {true, false}) {
    auto capture = OpenOrFail(path, 40000);
    ASSERT_NE(capture, nullptr);
    capture->Play(Bytes(first));
    capture->Play(Bytes(second));
    capture->Finish(letSoundOut);
    EXPECT_EQ(capture->Failure(), std::nullopt);
    EXPECT_EQ(testing::ReadWholeFile(path),
              tools::WavHeader({2, 40000, 16}, 16484) + first + second);
  }
}

TEST(WavCaptureOutputTest, ACaptureWithNothingPlayedIsAnEmptyWavFile) {
  wavfeed::testing::TempDir dir;
  auto capture = OpenOrFail(dir / "capture.wav", 8000);
  ASSERT_NE(capture, nullptr);
  capture->Finish(true);
  EXPECT_EQ(testing::ReadWholeFile(dir / "capture.wav"), tools::WavHeader({2, 8000, 16}, 0));
}

TEST(WavCaptureOutputTest, APathThatCannotBeCreatedIsRefusedWithItsReason) {
  wavfeed::testing::TempDir dir;
  auto opened = WavCaptureOutput::Open(dir / "no-such-folder/capture.wav", 44100);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened), "cannot create the capture file " +
                                               (dir / "no-such-folder/capture.wav") +
                                               ": No such file or directory");
}

// /dev/full takes the open and refuses every write, as a full disk does.
TEST(WavCaptureOutputTest, AFullDiskIsReportedNotHidden) {
  auto capture = OpenOrFail("/dev/full", 44100);
  ASSERT_NE(capture, nullptr);
  const std::string chunk = testing::NoisyData(1 << 17, 1);
  capture->Play(Bytes(chunk));
  capture->Finish(true);
  ASSERT_TRUE(capture->Failure().has_value());
  EXPECT_EQ(*capture->Failure(),
            "the capture file /dev/full is incomplete: No space left on device");
}

}  // namespace
}  // namespace wavfeed::host::audio
