#include "host/audio/resident/playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_output.h"
#include "support/machine_probes.h"
#include "two_small_buffers.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using wavfeed::testing::ReadByte;
using wavfeed::testing::WaitForWrite;

using testing::BUFFER_BYTES;
using testing::FakeOutput;
using testing::STATUS_BYTE;

// Memory with two buffers of BUFFER_BYTES and a playback of them running on its own thread.
class PlaybackTest : public ::testing::Test {
 protected:
  void Begin(AudioOutput* output) {
    statusWatch_ = memory_.Watch(STATUS_BYTE, 1);
    Fill(1, 'a');
    Fill(2, 'b');
    playback_ = std::make_unique<Playback>(memory_, layout_, Pace::LOCKSTEP, output, Clock::now(),
                                           RefillRecord::EVERY_REFILL);
    thread_ = std::thread([this] {
      while (playback_->Step()) {
      }
      failure_ = playback_->EndingFailure();
    });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      playback_->RequestStop();
      thread_.join();
    }
  }
  void End() {
    playback_->RequestStop();
    thread_.join();
  }

  void Fill(int number, char value) {
    const std::string bytes(BUFFER_BYTES, value);
    memory_.Write(layout_.buffers[number - 1].linear,
                  {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  std::string Contents(int number) {
    std::string bytes(BUFFER_BYTES, '?');
    memory_.Read(layout_.buffers[number - 1].linear,
                 {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    return bytes;
  }
  std::uint64_t Flips() const { return memory_.WritesTo(statusWatch_); }
  bool WaitForFlip(std::uint64_t seen, std::chrono::milliseconds limit = 5000ms) {
    return WaitForWrite(memory_, statusWatch_, seen, limit);
  }

  AddressSpace memory_;
  const PlaybackLayout& layout_ = testing::TWO_SMALL_BUFFERS;
  AddressSpace::WatchId statusWatch_{};
  std::unique_ptr<Playback> playback_;
  std::thread thread_;
  std::optional<Failure> failure_;  // the playback's, once joined
};

TEST_F(PlaybackTest, PlaysWhatABufferHeldThenZeroesItThenNamesIt) {
  FakeOutput output;
  Begin(&output);
  ASSERT_TRUE(WaitForFlip(0));
  EXPECT_EQ(ReadByte(memory_, STATUS_BYTE), 1);
  EXPECT_EQ(Contents(1), std::string(BUFFER_BYTES, '\0'));
  ASSERT_TRUE(output.WaitForPlayed(2));
  Fill(1, 'c');
  ASSERT_TRUE(WaitForFlip(1));
  EXPECT_EQ(ReadByte(memory_, STATUS_BYTE), 2);
  EXPECT_EQ(Contents(2), std::string(BUFFER_BYTES, '\0'));
  ASSERT_TRUE(output.WaitForPlayed(3));
  End();
  const std::vector<std::string> played = output.Played();
  EXPECT_EQ(played[0], std::string(BUFFER_BYTES, 'a'));
  EXPECT_EQ(played[1], std::string(BUFFER_BYTES, 'b'));
  EXPECT_EQ(played[2], std::string(BUFFER_BYTES, 'c'));
}

// In lockstep the byte stays on a buffer until the program has refilled it, for longer than a
// loaded machine may stall the program. Only a program that waits for the byte to change without
// having refilled lets it go on, and that buffer then plays as silence; a wait noted before the
// latest flip was a wait for that flip, and holds nothing up or lets nothing go.
TEST_F(PlaybackTest, LockstepHoldsTheByteUntilTheNamedBufferIsRefilledOrTheProgramWaits) {
  FakeOutput output;
  Begin(&output);
  ASSERT_TRUE(WaitForFlip(0));
  playback_->NoteProgramWaits(statusWatch_, 0);  // the wait the first flip ended
  EXPECT_FALSE(WaitForFlip(1, 1500ms)) << "flipped before buffer 1 was refilled";
  Fill(1, 'c');
  ASSERT_TRUE(WaitForFlip(1, 300ms));
  ASSERT_TRUE(output.WaitForPlayed(3));
  EXPECT_FALSE(WaitForFlip(2, 100ms)) << "flipped before buffer 2 was refilled";
  playback_->NoteProgramWaits(statusWatch_, Flips());
  ASSERT_TRUE(WaitForFlip(2, 300ms)) << "the program waits without refilling buffer 2";
  ASSERT_TRUE(output.WaitForPlayed(4));
  End();
  EXPECT_EQ(output.Played()[3], std::string(BUFFER_BYTES, '\0'));
  EXPECT_EQ(playback_->Tally().Refills(), 1u);
}

// A buffer the program did not refill goes to the output as the driver's own silence, one it
// refilled as data, though the program wrote nothing but zeros.
TEST_F(PlaybackTest, ABufferNotRefilledIsHandedOnAsTheDriversSilence) {
  FakeOutput output;
  Begin(&output);
  ASSERT_TRUE(WaitForFlip(0));
  Fill(1, '\0');
  ASSERT_TRUE(WaitForFlip(1));
  playback_->NoteProgramWaits(statusWatch_, Flips());
  ASSERT_TRUE(output.WaitForPlayed(4));
  End();
  const std::vector<bool> silences = output.Silences();
  EXPECT_EQ(std::vector<bool>(silences.begin(), silences.begin() + 4),
            (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(output.Played()[2], std::string(BUFFER_BYTES, '\0'));
}

TEST_F(PlaybackTest, AStopDuringPlayEndsWithoutAnotherFlip) {
  FakeOutput output(/*holdUntilInterrupt=*/true);
  Begin(&output);
  ASSERT_TRUE(output.WaitForPlayed(1));
  const std::uint64_t flips = Flips();
  End();
  EXPECT_EQ(Flips(), flips);
  EXPECT_EQ(Contents(1), std::string(BUFFER_BYTES, 'a')) << "a stopped playback frees nothing more";
}

// Buffer 1 and 2 play and are flipped; buffer 1's second turn fails: the steps end by
// themselves with the failure, and buffer 1 is neither zeroed nor named again.
TEST_F(PlaybackTest, AFailingOutputEndsPlaybackWithoutAnotherFlip) {
  FakeOutput output(/*holdUntilInterrupt=*/false, /*failAt=*/3);
  Begin(&output);
  ASSERT_TRUE(WaitForFlip(0));
  Fill(1, 'c');
  ASSERT_TRUE(WaitForFlip(1));
  thread_.join();
  EXPECT_EQ(failure_, Failure::OutputFailed("sound output lost: gone"));
  EXPECT_EQ(Flips(), 2u);
  EXPECT_EQ(Contents(1), std::string(BUFFER_BYTES, 'c'));
  EXPECT_EQ(output.Played().size(), 3u);
}

TEST_F(PlaybackTest, WithoutAnOutputTheBuffersStillMoveOn) {
  Begin(nullptr);
  for (std::uint64_t seen = 0; seen < 4; ++seen) {
    ASSERT_TRUE(WaitForFlip(seen));
    Fill(ReadByte(memory_, STATUS_BYTE), 'x');
  }
  End();
  EXPECT_GE(playback_->Tally().BuffersPlayed(), 4u);
  EXPECT_EQ(playback_->Tally().Underruns(), 0u);
}

}  // namespace
}  // namespace wavfeed::host::audio
