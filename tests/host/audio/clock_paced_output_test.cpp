/*
 * Checks against the real steady clock that the paced output makes each play last as long as its
 * samples would, and that an interrupt cuts a wait short and stops later plays. A counting inner
 * output, handed over to the paced one, reports through variables of the test.
 */
#include "host/audio/clock_paced_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/audio/null_output.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts what reaches it, so that the clock's part can be told from the inner output's.
class CountingOutput final : public AudioOutput {
 public:
  explicit CountingOutput(int& played, bool& finished) : played_(played), finished_(finished) {}
  void Play(std::span<const std::uint8_t>) override { ++played_; }
  void Interrupt() override {}
  void Finish(bool) override { finished_ = true; }

 private:
  // References, because the paced output owns this object and the test keeps no pointer to ask it
  // for its counts.
  int& played_;
  bool& finished_;
};

// 400 bytes are 100 frames: 0.1 s at 1000 Hz.
TEST(ClockPacedOutputTest, EachPlayLastsItsBuffersTime) {
  int played = 0;
  bool finished = false;
  ClockPacedOutput output(std::make_unique<CountingOutput>(played, finished), 1000);
  const std::vector<std::uint8_t> buffer(400);
  const Clock::time_point start = Clock::now();
  output.Play(buffer);
  EXPECT_GE(Clock::now() - start, 100ms);
  for (int i = 0; i < 4; ++i) {
    output.Play(buffer);
  }
  const Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, 500ms);
  // Five plays of 100 ms take 500 ms; the slack allows for late wake-ups but not for waits of
  // double length.
  EXPECT_LT(took, 900ms);
  output.Finish(true);
  EXPECT_EQ(played, 5);
  EXPECT_TRUE(finished);
}

TEST(ClockPacedOutputTest, InterruptEndsAWaitAndLaterPlaysHandNothingOn) {
  int played = 0;
  bool finished = false;
  ClockPacedOutput output(std::make_unique<CountingOutput>(played, finished), 1);
  const std::vector<std::uint8_t> buffer(16384);  // over an hour at 1 Hz
  std::thread interrupter([&] {
    std::this_thread::sleep_for(100ms);
    output.Interrupt();
  });
  const Clock::time_point start = Clock::now();
  output.Play(buffer);
  EXPECT_LT(Clock::now() - start, 1s);
  interrupter.join();
  // The interrupt outlasts the play it ended: the inner output's count stays at 1.
  output.Play(buffer);
  EXPECT_EQ(played, 1);
}

}  // namespace
}  // namespace wavfeed::host::audio
