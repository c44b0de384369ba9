/*
 * Checks that ClockPacedOutput makes a Play last as long as its frames do at the given rate, while
 * it hands the bytes to an inner output. The inner output here takes no time of its own, so the
 * time measured is the clock's. An interrupt or an inner failure must cut that time short, which
 * the tests show with a rate so low that a full wait could not be missed.
 */
#include "host/audio/outputs/clock_paced_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/audio/outputs/null_output.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts what reaches it, so that the clock's part can be told from the inner output's; fails
// every Play when given a failure.
class CountingOutput final : public AudioOutput {
 public:
  // The counters belong to the test, because the output itself moves into the ClockPacedOutput and
  // is out of reach from then on. They must outlive it, so each test declares them first.
  explicit CountingOutput(int& played, bool& finished,
                          std::optional<Failure> failure = std::nullopt)
      : played_(played), finished_(finished), failure_(std::move(failure)) {}
  std::optional<Failure> Play(std::span<const std::uint8_t>) override {
    ++played_;
    return failure_;
  }
  void Interrupt() override {}
  std::optional<Failure> Finish(bool) override {
    finished_ = true;
    return std::nullopt;
  }

 private:
  int& played_;
  bool& finished_;
  const std::optional<Failure> failure_;
};

// 400 bytes are 100 frames: 0.1 s at 1000 Hz.
TEST(ClockPacedOutputTest, EachPlayLastsItsBuffersTime) {
  int played = 0;
  bool finished = false;
  ClockPacedOutput output(std::make_unique<CountingOutput>(played, finished), 1000);
  const std::vector<std::uint8_t> buffer(400);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(output.Play(buffer), std::nullopt);
  EXPECT_GE(Clock::now() - start, 100ms);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(output.Play(buffer), std::nullopt);
  }
  const Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, 500ms);
  // Five buffers of 100 ms make 500 ms; the upper bound leaves 400 ms for a slow machine, yet
  // fails if each buffer took twice its time.
  EXPECT_LT(took, 900ms);
  EXPECT_EQ(output.Finish(true), std::nullopt);
  EXPECT_EQ(played, 5);
  EXPECT_TRUE(finished);
}

TEST(ClockPacedOutputTest, InterruptEndsAWaitAndLaterPlaysHandNothingOn) {
  int played = 0;
  bool finished = false;
  ClockPacedOutput output(std::make_unique<CountingOutput>(played, finished), 1);
  const std::vector<std::uint8_t> buffer(16384);  // over an hour at 1 Hz
  std::thread interrupter([&] {
    // The pause lets Play hand its buffer on and start to wait. An Interrupt that came first would
    // leave played at 0, not 1.
    std::this_thread::sleep_for(100ms);
    output.Interrupt();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(output.Play(buffer), std::nullopt);
  EXPECT_LT(Clock::now() - start, 1s);
  interrupter.join();
  EXPECT_EQ(output.Play(buffer), std::nullopt);
  EXPECT_EQ(played, 1);
}

// A failing capture under the clock is told at once, not after the buffer's time.
TEST(ClockPacedOutputTest, TheInnerOutputsFailureReturnsAtOnce) {
  int played = 0;
  bool finished = false;
  ClockPacedOutput output(
      std::make_unique<CountingOutput>(played, finished,
                                       Failure::OutputFailed("capture to x.wav failed: full")),
      1);
  // 16384 bytes are 4096 frames, so at 1 Hz a wait for the buffer's time would far overrun the one
  // second allowed.
  const std::vector<std::uint8_t> buffer(16384);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(output.Play(buffer), Failure::OutputFailed("capture to x.wav failed: full"));
  EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace wavfeed::host::audio
