#include "host/audio/wav_capture_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "host/audio/driver_test_program.h"
#include "host/terminal/break_request.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<WavCaptureOutput> OpenOrFail(const std::string& path, std::uint16_t rateHz) {
  auto opened = WavCaptureOutput::Open(path, rateHz);
  if (auto* error = std::get_if<OutputFailure>(&opened)) {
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
    EXPECT_EQ(capture->Play(Bytes(first)), std::nullopt);
    EXPECT_EQ(capture->Play(Bytes(second)), std::nullopt);
    capture->Finish(letSoundOut);
    EXPECT_EQ(capture->FinishFailure(), std::nullopt);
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
  ASSERT_TRUE(std::holds_alternative<OutputFailure>(opened));
  EXPECT_EQ(std::get<OutputFailure>(opened), "capture to " + (dir / "no-such-folder/capture.wav") +
                                                 " failed: No such file or directory");
}

// The sentence goes to a terminal: an escape sequence in the path must not reach it raw.
TEST(WavCaptureOutputTest, TheFailureShowsControlBytesOfThePathEscaped) {
  wavfeed::testing::TempDir dir;
  auto opened = WavCaptureOutput::Open(dir / "gone/\x1b[2J.wav", 44100);
  ASSERT_TRUE(std::holds_alternative<OutputFailure>(opened));
  EXPECT_EQ(std::get<OutputFailure>(opened),
            "capture to " + (dir / "gone/\\x1B[2J.wav") + " failed: No such file or directory");
}

// /dev/full takes the open and refuses every write, as a full disk does: the Play that meets it
// fails, and every later one with it, writing nothing more.
TEST(WavCaptureOutputTest, AFullDiskFailsThePlayThatMeetsIt) {
  auto capture = OpenOrFail("/dev/full", 44100);
  ASSERT_NE(capture, nullptr);
  const std::string chunk = testing::NoisyData(1 << 17, 1);
  const std::string failure = "capture to /dev/full failed: No space left on device";
  EXPECT_EQ(capture->Play(Bytes(chunk)), failure);
  EXPECT_EQ(capture->Play(Bytes(chunk)), failure);
  capture->Finish(true);
  EXPECT_EQ(capture->FinishFailure(), std::nullopt) << "a device is not sought: no header to fix";
}

// A capture into a FIFO, with a reader that reads only when a test says so.
class FifoCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    capture_ = OpenOrFail(path_, 8000);
    ASSERT_NE(capture_, nullptr);
  }
  ~FifoCaptureTest() override { CloseReader(); }
  void CloseReader() {
    if (reader_ >= 0) {
      close(reader_);
      reader_ = -1;
    }
  }

  wavfeed::testing::TempDir dir_;
  const std::string path_ = dir_ / "capture.wav";
  int reader_ = -1;
  std::unique_ptr<WavCaptureOutput> capture_;
};

// A FIFO whose reader left: EPIPE, with SIGPIPE blocked as on the driver thread, is a failure
// like the others. The reader had the placeholder header and the data before it left.
TEST_F(FifoCaptureTest, AReaderThatLeftFailsThePlayInsteadOfKillingTheProcess) {
  const std::string chunk = testing::NoisyData(4096, 1);
  std::string received(44 + chunk.size(), '\0');
  std::thread player([&] {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    EXPECT_EQ(capture_->Play(Bytes(chunk)), std::nullopt);
    ASSERT_EQ(read(reader_, received.data(), received.size()),
              static_cast<ssize_t>(received.size()));
    CloseReader();
    EXPECT_EQ(capture_->Play(Bytes(chunk)), "capture to " + path_ + " failed: Broken pipe");
  });
  player.join();
  capture_->Finish(true);
  EXPECT_EQ(received, tools::WavHeader({2, 8000, 16}, 0) + chunk);
}

// A FIFO's reader that stops reading holds the Play that fills the pipe, as it should; an
// Interrupt (the run being ended) frees it, and every later Play returns at once.
TEST_F(FifoCaptureTest, APlayHeldByAReaderThatStoppedReadingReturnsAtInterrupt) {
  using namespace std::chrono_literals;
  const std::string moreThanThePipeHolds = testing::NoisyData(1 << 20, 1);
  auto played =
      std::async(std::launch::async, [&] { return capture_->Play(Bytes(moreThanThePipeHolds)); });
  EXPECT_EQ(played.wait_for(200ms), std::future_status::timeout) << "the full pipe held nothing";
  capture_->Interrupt();
  ASSERT_EQ(played.wait_for(5s), std::future_status::ready) << "the Interrupt did not free it";
  EXPECT_EQ(played.get(), std::nullopt) << "an interrupted Play is no failure";
  EXPECT_EQ(capture_->Play(Bytes(moreThanThePipeHolds)), std::nullopt);
  capture_->Finish(false);
}

// The open of a FIFO waits for its reader, as any writer's does; a break request (Ctrl+C while
// no reader came) ends the wait with a failure rather than leave the run held.
TEST(WavCaptureOutputTest, TheOpenOfAFifoWaitsForItsReaderUntilABreakRequest) {
  using namespace std::chrono_literals;
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  terminal::ResetBreakRequest();

  auto opened = std::async(std::launch::async, [&] { return WavCaptureOutput::Open(path, 8000); });
  EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout) << "opened with no reader";
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the reader was not seen";
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<WavCaptureOutput>>(opened.get()));
  close(reader);

  auto refused = std::async(std::launch::async, [&] { return WavCaptureOutput::Open(path, 8000); });
  EXPECT_EQ(refused.wait_for(300ms), std::future_status::timeout) << "opened with no reader";
  terminal::RaiseBreakRequestForFailure("the run was ended", 3);
  ASSERT_EQ(refused.wait_for(5s), std::future_status::ready) << "the break request was not seen";
  const auto outcome = refused.get();
  ASSERT_TRUE(std::holds_alternative<OutputFailure>(outcome));
  EXPECT_EQ(std::get<OutputFailure>(outcome),
            "capture to " + path + " failed: the run ended before the FIFO had a reader");
  terminal::ResetBreakRequest();
}

// A write cut short leaves half a frame; the header then holds the whole frames, and the file
// is cut to them. RLIMIT_FSIZE makes the cut where a full disk would.
TEST(WavCaptureOutputTest, TheHeaderDescribesTheWholeFramesWrittenBeforeAFailure) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  auto capture = OpenOrFail(path, 8000);
  ASSERT_NE(capture, nullptr);
  const std::string first = testing::NoisyData(4000, 1);
  std::string failure;
  std::thread player([&] {
    // The limit and its signal are the process's; the signal is blocked on this thread only,
    // and the limit put back before the thread ends.
    sigset_t fileTooBig;
    sigemptyset(&fileTooBig);
    sigaddset(&fileTooBig, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &fileTooBig, nullptr);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 44 + 4000 + 6;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_EQ(capture->Play(Bytes(first)), std::nullopt);
    failure = capture->Play(Bytes(testing::NoisyData(4000, 2))).value_or("");
    setrlimit(RLIMIT_FSIZE, &saved);
  });
  player.join();
  capture->Finish(true);
  EXPECT_EQ(failure, "capture to " + path + " failed: File too large");
  const std::string written = testing::ReadWholeFile(path);
  EXPECT_EQ(written.size(), 44u + 4004u);
  EXPECT_EQ(written.substr(0, 44), tools::WavHeader({2, 8000, 16}, 4004));
}

}  // namespace
}  // namespace wavfeed::host::audio
