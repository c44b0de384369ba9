#include "host/audio/resident/shared_steps.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_output.h"
#include "host/machine/wait_work.h"
#include "support/machine_probes.h"
#include "two_small_buffers.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wavfeed::testing::WaitForWrite;

using testing::FakeOutput;
using testing::STATUS_BYTE;

// A playback of two buffers whose steps are shared, the status byte's wait doing them; the
// driver thread runs only where a test starts it.
class SharedStepsTest : public ::testing::Test {
 protected:
  FakeOutput& Begin(bool holdUntilInterrupt = false) {
    output_ = std::make_unique<FakeOutput>(holdUntilInterrupt);
    statusWatch_ = memory_.Watch(STATUS_BYTE, 1);
    playback_ = std::make_unique<Playback>(memory_, layout_, Pace::REALTIME, output_.get(),
                                           Clock::now(), RefillRecord::EVERY_REFILL);
    steps_ = std::make_unique<SharedSteps>(
        *playback_, /*keepsDeadlines=*/false, [this] { return breakRaised_.load(); },
        [](const Failure&) {});
    waitWork_.Set(STATUS_BYTE,
                  [this](const WaitWork::Waiter& waiter) { return steps_->StepForWaiter(waiter); });
    return *output_;
  }
  void StartDriverThread() {
    driverThread_ = std::thread([this] { steps_->RunDriverThread(); });
  }
  void TearDown() override {
    waitWork_.Clear();
    if (steps_) {
      steps_->Stop();
    }
    if (driverThread_.joinable()) {
      driverThread_.join();
    }
  }
  std::uint64_t Flips() const { return memory_.WritesTo(statusWatch_); }
  // The program's wait for the status byte, which takes the steps itself; true for a flip.
  bool WaitForFlip(std::uint64_t flipsSeen) const {
    return WaitForStatusByte(flipsSeen, -1) == AddressSpace::WaitResult::WRITTEN;
  }
  AddressSpace::WaitResult WaitForStatusByte(std::uint64_t flipsSeen, int wakeupFd) const {
    return waitWork_.WaitForWrite(memory_, statusWatch_, STATUS_BYTE, 1, flipsSeen, wakeupFd,
                                  Clock::now() + 5s);
  }

  AddressSpace memory_;
  WaitWork waitWork_;
  const PlaybackLayout& layout_ = testing::TWO_SMALL_BUFFERS;
  AddressSpace::WatchId statusWatch_{};
  std::unique_ptr<FakeOutput> output_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<SharedSteps> steps_;
  std::thread driverThread_;
  std::atomic<bool> breakRaised_{false};
};

// Without a driver thread at all, each wait for the byte plays a buffer and ends with its flip.
TEST_F(SharedStepsTest, TheThreadThatWaitsForTheByteTakesEachStepItself) {
  FakeOutput& output = Begin();
  for (std::uint64_t flips = 0; flips < 5; ++flips) {
    ASSERT_TRUE(WaitForFlip(flips));
  }
  EXPECT_EQ(output.PlayedOn(), std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

// A program that does not come back to its wait does not hold the sound up: the driver thread
// steps on; once the program waits again, it is woken by the flip.
TEST_F(SharedStepsTest, TheDriverThreadStepsOnWhileTheProgramDoesNotWait) {
  FakeOutput& output = Begin();
  StartDriverThread();
  ASSERT_TRUE(output.WaitForPlayed(10));
  for (const std::thread::id playedOn : output.PlayedOn()) {
    EXPECT_NE(playedOn, std::this_thread::get_id());
  }
  EXPECT_TRUE(WaitForFlip(Flips()));
}

// A wait that began before the driver thread's flip, and asks for a step once the flip is
// there, takes none: the program is yet to refill the buffer the flip named, and a step then
// would play the other one and, in lockstep, wait on the program's own thread for that refill.
TEST_F(SharedStepsTest, AWaitThatTheDriverThreadsFlipHasEndedTakesNoStep) {
  FakeOutput& output = Begin();
  ASSERT_TRUE(WaitForFlip(0));  // stands in for the driver thread's flip
  EXPECT_FALSE(steps_->StepForWaiter({-1, statusWatch_, 0}));
  EXPECT_EQ(output.Played().size(), 1u);
  EXPECT_TRUE(steps_->StepForWaiter({-1, statusWatch_, 1})) << "a wait under way takes its step";
  EXPECT_EQ(output.Played().size(), 2u);
}

// The program's thread may be inside a Play that lasts (a long buffer, a frozen server) when a
// break comes: the playback stops and its wait ends at once. Any other wake-up (a resized
// window) leaves the Play alone.
TEST_F(SharedStepsTest, ABreakWhileTheProgramsThreadPlaysEndsItsWaitAtOnce) {
  FakeOutput& output = Begin(true);
  const int wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(wakeup, 0);
  Clock::time_point breakAt;
  // The driver thread starts once the program's thread is inside the first Play.
  std::thread signaller([&] {
    ASSERT_TRUE(output.WaitForPlayed(1));
    StartDriverThread();
    const std::uint64_t one = 1;
    ASSERT_EQ(write(wakeup, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(output.Interrupted()) << "a wake-up without a break cut the sound";
    std::uint64_t count;
    ASSERT_EQ(read(wakeup, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    breakRaised_ = true;
    breakAt = Clock::now();
    ASSERT_EQ(write(wakeup, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  const AddressSpace::WaitResult waited = WaitForStatusByte(0, wakeup);
  const Clock::time_point endedAt = Clock::now();
  signaller.join();
  EXPECT_EQ(waited, AddressSpace::WaitResult::WOKEN);
  EXPECT_TRUE(output.Interrupted());
  EXPECT_LT(endedAt - breakAt, 1s);
  EXPECT_EQ(output.PlayedOn(), std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(Flips(), 0u);
  close(wakeup);
}

// The voluntary context switches of one of this process's threads so far.
long VoluntarySwitches(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::stol(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

// Without deadlines, a step that lasts (a capture's slow reader) does not wake the driver thread
// meanwhile: its timer stops until the step ends, and the sound goes on after it.
TEST_F(SharedStepsTest, AStepThatLastsLeavesTheDriverThreadAsleep) {
  FakeOutput& output = Begin(true);
  const int wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(wakeup, 0);
  std::thread program([&] { WaitForStatusByte(0, wakeup); });
  ASSERT_TRUE(output.WaitForPlayed(1));
  std::atomic<pid_t> driverThread{0};
  driverThread_ = std::thread([&] {
    driverThread = gettid();
    steps_->RunDriverThread();
  });
  std::this_thread::sleep_for(50ms);
  const long before = VoluntarySwitches(driverThread);
  std::this_thread::sleep_for(200ms);
  const long after = VoluntarySwitches(driverThread);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 2) << "the driver thread woke while the step lasted";
  EXPECT_EQ(output.PlayedOn(), std::vector<std::thread::id>{program.get_id()});
  const std::uint64_t one = 1;
  ASSERT_EQ(write(wakeup, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  steps_->Stop();
  program.join();
  close(wakeup);
}

}  // namespace
}  // namespace wavfeed::host::audio
