#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "capture_test_support.h"
#include "host/audio/outputs/wav_capture_output.h"
#include "host/audio/resident/driver_test_program.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

using testing::Bytes;
using testing::OpenOrFail;
using testing::WithFileSizeLimit;
using Writes = WavCaptureOutput::Writes;

// Gathered, the file grows a piece at a time, each written while the next one gathers, and takes
// the rest at Finish, every byte in order: it never holds more than the pieces handed on, and
// holds each once the next is handed on.
TEST(WavCaptureOutputTest, AGatheredCaptureWritesWholePiecesAndTheRestAtFinish) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  auto capture = OpenOrFail(path, 44100, {}, Writes::GATHERED);
  ASSERT_NE(capture, nullptr);
  constexpr std::size_t PIECE = WavCaptureOutput::GATHERED_WRITE_BYTES;
  std::string played;
  for (int i = 0; played.size() <= 3 * PIECE; ++i) {
    const std::string buffer = testing::NoisyData(16384, static_cast<unsigned>(i));
    ASSERT_EQ(capture->Play(Bytes(buffer)), std::nullopt);
    played += buffer;
    const std::size_t handed = played.size() / PIECE;
    const std::uintmax_t onDisk = std::filesystem::file_size(path);
    EXPECT_LE(onDisk, handed == 0 ? 0 : 44 + handed * PIECE) << "after " << played.size();
    if (handed >= 2) {
      EXPECT_GE(onDisk, 44 + (handed - 1) * PIECE) << "after " << played.size();
    }
  }
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  EXPECT_EQ(testing::ReadWholeFile(path),
            tools::WavHeader({2, 44100, 16}, static_cast<std::uint32_t>(played.size())) + played);
}

// Gathered, a Play may be handed frames put in the place the capture gave for them, or frames
// from elsewhere, larger ones too, in any order, across pieces: the file holds them all in order.
// Written each buffer as it plays, the capture has no place to give.
TEST(WavCaptureOutputTest, AGatheredCaptureTakesFramesInItsPlaceOrFromElsewhere) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  auto each = OpenOrFail(path, 8000);
  ASSERT_NE(each, nullptr);
  EXPECT_TRUE(each->PlaceForNextPlay(16384).empty());
  EXPECT_EQ(each->Finish(true), std::nullopt);

  auto capture = OpenOrFail(path, 44100, {}, Writes::GATHERED);
  ASSERT_NE(capture, nullptr);
  std::string played;
  for (unsigned i = 0; played.size() < 2 * WavCaptureOutput::GATHERED_WRITE_BYTES + 50000; ++i) {
    const bool inPlace = i % 3 != 2;
    const std::string buffer = testing::NoisyData(i == 40 ? 70000 : 16384, i);
    if (inPlace) {
      const std::span<std::uint8_t> place = capture->PlaceForNextPlay(buffer.size());
      ASSERT_EQ(place.size(), buffer.size());
      std::copy(buffer.begin(), buffer.end(), place.begin());
      ASSERT_EQ(capture->Play(place), std::nullopt);
    } else {
      ASSERT_EQ(capture->Play(Bytes(buffer)), std::nullopt);
    }
    played += buffer;
  }
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  EXPECT_EQ(testing::ReadWholeFile(path),
            tools::WavHeader({2, 44100, 16}, static_cast<std::uint32_t>(played.size())) + played);
}

// The blocks a gathered capture claims ahead of its pieces are given back at Finish, whether the
// capture ends on whole frames or is cut to them.
TEST(WavCaptureOutputTest, AGatheredCaptureKeepsNoBlocksPastItsEnd) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  for (const std::size_t lastBytes : {std::size_t{16384}, std::size_t{16386}}) {
    SCOPED_TRACE(lastBytes);
    auto capture = OpenOrFail(path, 44100, {}, Writes::GATHERED);
    ASSERT_NE(capture, nullptr);
    const std::size_t buffers = WavCaptureOutput::PREALLOCATED_BYTES / 16384 + 70;
    for (std::size_t i = 0; i < buffers; ++i) {
      const std::string buffer =
          testing::NoisyData(i + 1 == buffers ? lastBytes : 16384, static_cast<unsigned>(i));
      ASSERT_EQ(capture->Play(Bytes(buffer)), std::nullopt);
    }
    EXPECT_EQ(capture->Finish(true), std::nullopt);
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(44 + buffers * 16384));
    EXPECT_LE(static_cast<std::uint64_t>(status.st_blocks) * 512,
              static_cast<std::uint64_t>(status.st_size) + 64 * 1024);
  }
}

// Gathered, the rest that Finish writes can meet the full disk: Finish tells it, and the header
// still holds the whole frames that reached the file.
TEST(WavCaptureOutputTest, AGatheredRestThatCannotBeWrittenIsFinishsFailure) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  auto capture = OpenOrFail(path, 8000, {}, Writes::GATHERED);
  ASSERT_NE(capture, nullptr);
  std::optional<Failure> finished;
  WithFileSizeLimit(44 + 4000 + 6, [&] {
    EXPECT_EQ(capture->Play(Bytes(testing::NoisyData(8000, 1))), std::nullopt) << "gathered";
    finished = capture->Finish(true);
  });
  EXPECT_EQ(finished, Failure::OutputFailed("capture to " + path + " failed: File too large"));
  const std::string written = testing::ReadWholeFile(path);
  EXPECT_EQ(written.size(), 44u + 4004u);
  EXPECT_EQ(written.substr(0, 44), tools::WavHeader({2, 8000, 16}, 4004));
}

// A gathered piece that cannot be written fails the capture from the Play after it on, or, when
// none comes, at Finish; the header holds the whole frames that reached the file.
TEST(WavCaptureOutputTest, AGatheredPieceThatCannotBeWrittenFailsALaterPlayOrFinish) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  constexpr std::size_t PIECE = WavCaptureOutput::GATHERED_WRITE_BYTES;
  constexpr rlim_t LIMIT_BYTES = 44 + PIECE / 2 + 2;
  const Failure tooLarge = Failure::OutputFailed("capture to " + path + " failed: File too large");
  for (const std::size_t playedBytes : {PIECE, 3 * PIECE}) {
    SCOPED_TRACE(playedBytes);
    auto capture = OpenOrFail(path, 44100, {}, Writes::GATHERED);
    ASSERT_NE(capture, nullptr);
    std::optional<Failure> played;
    std::optional<Failure> finished;
    WithFileSizeLimit(LIMIT_BYTES, [&] {
      for (std::size_t done = 0; done < playedBytes && !played; done += 16384) {
        played = capture->Play(Bytes(testing::NoisyData(16384, 1)));
      }
      if (played) {
        EXPECT_EQ(capture->Play(Bytes(testing::NoisyData(16384, 2))), played) << "and after";
      }
      finished = capture->Finish(true);
    });
    EXPECT_EQ(playedBytes == PIECE ? finished : played, tooLarge);
    EXPECT_EQ(playedBytes == PIECE ? played : finished, std::nullopt);
    const std::string written = testing::ReadWholeFile(path);
    EXPECT_EQ(written.size(), 44u + PIECE / 2);
    EXPECT_EQ(written.substr(0, 44), tools::WavHeader({2, 44100, 16}, PIECE / 2));
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
