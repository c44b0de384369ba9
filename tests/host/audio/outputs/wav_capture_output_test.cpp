#include "host/audio/outputs/wav_capture_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "capture_test_support.h"
#include "host/audio/resident/driver_test_program.h"
#include "host/process/break_request.h"
#include "support/temp_dir.h"
#include "wav_writer.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::OpenOrFail;
using testing::WithFileSizeLimit;
using Writes = WavCaptureOutput::Writes;

TEST(WavCaptureOutputTest, AppendsEveryBufferInOrderUnderACanonicalHeader) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  const std::string first = testing::NoisyData(16384, 1);
  const std::string second = testing::NoisyData(100, 2);
  for (const Writes writes : {Writes::EACH_BUFFER, Writes::GATHERED}) {
    for (const bool letSoundOut : {true, false}) {
      auto capture = OpenOrFail(path, 40000, {}, writes);
      ASSERT_NE(capture, nullptr);
      EXPECT_EQ(capture->Play(Bytes(first)), std::nullopt);
      EXPECT_EQ(capture->Play(Bytes(second)), std::nullopt);
      EXPECT_EQ(capture->Finish(letSoundOut), std::nullopt);
      EXPECT_EQ(testing::ReadWholeFile(path),
                tools::WavHeader({2, 40000, 16}, 16484) + first + second);
    }
  }
}

// A FIFO's reader takes each buffer as it plays, gathered or not.
TEST(WavCaptureOutputTest, AGatheredCaptureIntoAFifoWritesEachBuffer) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto capture = OpenOrFail(path, 8000, {}, Writes::GATHERED);
  ASSERT_NE(capture, nullptr);
  const std::string buffer = testing::NoisyData(4096, 1);
  EXPECT_EQ(capture->Play(Bytes(buffer)), std::nullopt);
  std::string got(44 + buffer.size() + 1, '\0');
  EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(44 + buffer.size()));
  EXPECT_EQ(got.substr(44, buffer.size()), buffer);
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  close(reader);
}

TEST(WavCaptureOutputTest, ACaptureWithNothingPlayedIsAnEmptyWavFile) {
  wavfeed::testing::TempDir dir;
  auto capture = OpenOrFail(dir / "capture.wav", 8000);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  EXPECT_EQ(testing::ReadWholeFile(dir / "capture.wav"), tools::WavHeader({2, 8000, 16}, 0));
}

TEST(WavCaptureOutputTest, APathThatCannotBeCreatedIsRefusedWithItsReason) {
  wavfeed::testing::TempDir dir;
  auto opened = WavCaptureOutput::Open(dir / "no-such-folder/capture.wav", 44100);
  ASSERT_TRUE(std::holds_alternative<Failure>(opened));
  EXPECT_EQ(
      std::get<Failure>(opened).sentence,
      "capture to " + (dir / "no-such-folder/capture.wav") + " failed: No such file or directory");
}

// The file held since the driver's load is the one written, emptied of what it held before.
TEST(WavCaptureOutputTest, ACaptureHeldSinceLoadIsWrittenFromItsStart) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  tools::WriteFileBytes(path, testing::NoisyData(100000, 9));
  auto held = HeldCapture::Take(path);
  ASSERT_TRUE(std::holds_alternative<HeldCapture>(held));
  auto capture = OpenOrFail(path, 8000, std::get<HeldCapture>(std::move(held)));
  ASSERT_NE(capture, nullptr);
  const std::string chunk = testing::NoisyData(4096, 1);
  EXPECT_EQ(capture->Play(Bytes(chunk)), std::nullopt);
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  EXPECT_EQ(testing::ReadWholeFile(path), tools::WavHeader({2, 8000, 16}, 4096) + chunk);
}

// A file made after the driver loaded is locked at the capture's open: a run that finds another
// holding it is refused there and leaves that run's capture as it was.
TEST(WavCaptureOutputTest, AFileAnotherRunHoldsIsRefusedAndLeftAsItWas) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  tools::WriteFileBytes(path, "the other run's capture");
  auto other = HeldCapture::Take(path);
  ASSERT_TRUE(std::holds_alternative<HeldCapture>(other));
  const wavfeed::testing::FileSnapshot before = wavfeed::testing::FileSnapshot::Of(path);
  auto opened = WavCaptureOutput::Open(path, 44100);
  ASSERT_TRUE(std::holds_alternative<Failure>(opened));
  EXPECT_EQ(std::get<Failure>(opened).sentence,
            "capture to " + path + " failed: another run is writing it");
  EXPECT_EQ(wavfeed::testing::FileSnapshot::Of(path), before);
}

// The sentence goes to a terminal: an escape sequence in the path must not reach it raw.
TEST(WavCaptureOutputTest, TheFailureShowsControlBytesOfThePathEscaped) {
  wavfeed::testing::TempDir dir;
  auto opened = WavCaptureOutput::Open(dir / "gone/\x1b[2J.wav", 44100);
  ASSERT_TRUE(std::holds_alternative<Failure>(opened));
  EXPECT_EQ(std::get<Failure>(opened).sentence,
            "capture to " + (dir / "gone/\\x1B[2J.wav") + " failed: No such file or directory");
}

// /dev/full takes the open and refuses every write, as a full disk does: the Play that meets it
// fails, and every later one with it, writing nothing more.
TEST(WavCaptureOutputTest, AFullDiskFailsThePlayThatMeetsIt) {
  auto capture = OpenOrFail("/dev/full", 44100);
  ASSERT_NE(capture, nullptr);
  const std::string chunk = testing::NoisyData(1 << 17, 1);
  const Failure failure =
      Failure::OutputFailed("capture to /dev/full failed: No space left on device");
  EXPECT_EQ(capture->Play(Bytes(chunk)), failure);
  EXPECT_EQ(capture->Play(Bytes(chunk)), failure);
  EXPECT_EQ(capture->Finish(true), std::nullopt) << "a device is not sought: no header to fix";
}

// A capture into a FIFO, with a reader that reads only when a test says so.
// A Play that fills the pipe of a reader that does not read is held, as it should be, until an
// Interrupt (the run being ended) frees it; an interrupted Play is no failure.
void ExpectAFullPipeToHoldAPlayUntilInterrupt(WavCaptureOutput& capture) {
  const std::string moreThanThePipeHolds = testing::NoisyData(1 << 20, 1);
  auto played =
      std::async(std::launch::async, [&] { return capture.Play(Bytes(moreThanThePipeHolds)); });
  EXPECT_EQ(played.wait_for(200ms), std::future_status::timeout) << "the full pipe held nothing";
  capture.Interrupt();
  ASSERT_EQ(played.wait_for(5s), std::future_status::ready) << "the Interrupt did not free it";
  EXPECT_EQ(played.get(), std::nullopt) << "an interrupted Play is no failure";
}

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
    EXPECT_EQ(capture_->Play(Bytes(chunk)),
              Failure::OutputFailed("capture to " + path_ + " failed: Broken pipe"));
  });
  player.join();
  EXPECT_EQ(capture_->Finish(true), std::nullopt);
  EXPECT_EQ(received, tools::WavHeader({2, 8000, 16}, 0) + chunk);
}

// A FIFO's reader that stops reading holds the Play that fills the pipe, as it should; an
// Interrupt (the run being ended) frees it, and every later Play returns at once.
TEST_F(FifoCaptureTest, APlayHeldByAReaderThatStoppedReadingReturnsAtInterrupt) {
  ExpectAFullPipeToHoldAPlayUntilInterrupt(*capture_);
  EXPECT_EQ(capture_->Play(Bytes(testing::NoisyData(1 << 20, 1))), std::nullopt);
  EXPECT_EQ(capture_->Finish(false), std::nullopt);
}

// The open of a capture FIFO that has no reader yet: it waits, on a thread of the test's own,
// until a reader comes or a break request ends it with a failure.
class FifoOpenTest : public ::testing::Test {
 protected:
  using Opened = Expected<std::unique_ptr<WavCaptureOutput>>;

  void SetUp() override {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    host::ResetBreakRequest();
  }
  void TearDown() override { host::ResetBreakRequest(); }

  // The open, once it has shown that it waits.
  std::future<Opened> WaitingOpen() {
    auto opened =
        std::async(std::launch::async, [this] { return WavCaptureOutput::Open(path_, 8000); });
    EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout) << "opened with no reader";
    return opened;
  }

  // A break request ends the waiting open at once, with the failure that says so.
  void ExpectABreakRequestEnds(std::future<Opened>& opened) const {
    host::RaiseBreakRequestForFailure("the run was ended", 3);
    ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the break request was not seen";
    const Opened outcome = opened.get();
    ASSERT_TRUE(std::holds_alternative<Failure>(outcome));
    EXPECT_EQ(std::get<Failure>(outcome).sentence,
              "capture to " + path_ + " failed: the run ended before the FIFO had a reader");
  }

  wavfeed::testing::TempDir dir_;
  const std::string path_ = dir_ / "capture.wav";
};

// The open of a FIFO waits for its reader, as any writer's does; a break request (Ctrl+C while
// no reader came) ends the wait with a failure rather than leave the run held.
TEST_F(FifoOpenTest, TheOpenOfAFifoWaitsForItsReaderUntilABreakRequest) {
  auto opened = WaitingOpen();
  const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the reader was not seen";
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<WavCaptureOutput>>(opened.get()));
  close(reader);

  auto refused = WaitingOpen();
  ExpectABreakRequestEnds(refused);
}

// A reader that opens as cat(1) does, waiting for a writer, and the capture's open, waiting for
// a reader, let each other through; the capture then writes without blocking, as it does into a
// FIFO whose reader came first, so that a Play held by the reader still returns at Interrupt.
TEST_F(FifoOpenTest, AReaderThatWaitsForAWriterLetsTheOpenThrough) {
  auto opened = WaitingOpen();
  auto reader = std::async(std::launch::async, [this] { return open(path_.c_str(), O_RDONLY); });
  ASSERT_EQ(opened.wait_for(5s), std::future_status::ready) << "the reader was not seen";
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready) << "the reader saw no writer";
  const int readerFd = reader.get();
  ASSERT_GE(readerFd, 0);
  Opened outcome = opened.get();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WavCaptureOutput>>(outcome));
  auto& capture = std::get<std::unique_ptr<WavCaptureOutput>>(outcome);

  ExpectAFullPipeToHoldAPlayUntilInterrupt(*capture);
  EXPECT_EQ(capture->Finish(false), std::nullopt);
  close(readerFd);
}

// A FIFO removed while the open waits for its reader can have no reader any more; a break
// request still ends the wait at once.
TEST_F(FifoOpenTest, ABreakRequestEndsTheOpenOfAFifoRemovedMeanwhile) {
  auto refused = WaitingOpen();
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ExpectABreakRequestEnds(refused);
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
  WithFileSizeLimit(44 + 4000 + 6, [&] {
    EXPECT_EQ(capture->Play(Bytes(first)), std::nullopt);
    failure = capture->Play(Bytes(testing::NoisyData(4000, 2))).value_or(Failure{}).sentence;
  });
  EXPECT_EQ(capture->Finish(true), std::nullopt);
  EXPECT_EQ(failure, "capture to " + path + " failed: File too large");
  const std::string written = testing::ReadWholeFile(path);
  EXPECT_EQ(written.size(), 44u + 4004u);
  EXPECT_EQ(written.substr(0, 44), tools::WavHeader({2, 8000, 16}, 4004));
}

// A disk full from the first write takes no header at Finish either; that follows from the
// failure the Play told, and is not told again: nothing fits, or the header is cut.
TEST(WavCaptureOutputTest, AFailureAPlayToldIsNotFinishsToo) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "capture.wav";
  for (const rlim_t limitBytes : {rlim_t{0}, rlim_t{20}}) {
    SCOPED_TRACE(limitBytes);
    auto capture = OpenOrFail(path, 8000);
    ASSERT_NE(capture, nullptr);
    std::optional<Failure> played;
    std::optional<Failure> finished;
    WithFileSizeLimit(limitBytes, [&] {
      played = capture->Play(Bytes(testing::NoisyData(4000, 1)));
      finished = capture->Finish(true);
    });
    EXPECT_EQ(played, Failure::OutputFailed("capture to " + path + " failed: File too large"));
    EXPECT_EQ(finished, std::nullopt);
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
