// The refill loop against a driver that follows a script: which buffer each change names, what
// is written into it, the numbers printed, and the calls made, exactly.

#include "player/streaming.h"

#include "player/main_sequence.h"
#include "player/player_test_support.h"
#include "support/sample_data.h"

namespace wavfeed::testing {
namespace {

// The tests prepare a WAV file and a scripted driver, run the Player's main sequence on the test's
// thread, then check what the driver recorded. The start call launches the driver's own thread,
// which sets the scripted values, so the script must be complete before Run. Refills() joins that
// thread and so comes after Run.
constexpr std::size_t CHUNK = ScriptedDriver::BUFFER_BYTES;

class StreamingLoopTest : public PlayerTest {};

TEST_F(StreamingLoopTest, EachChangeRefillsTheBufferItNamesWithTheChunkReadBefore) {
  const std::string data = NoisyData(CHUNK * 6);
  // The first value, 1, stands before the start, so the script opens with 2 to make a change.
  Prepare(data, 1, {2, 1, 2, 1});
  ASSERT_EQ(Run(player::RunMainSequence), 0);

  EXPECT_TRUE(console_.transcript.ends_with("Next buffer numbers: 2121")) << console_.transcript;
  const std::vector<ScriptedDriver::Refill> refills = driver_->Refills();
  // ASSERT, since the loop indexes expectedBuffers, which has four entries.
  ASSERT_EQ(refills.size(), 4u);
  const int expectedBuffers[] = {2, 1, 2, 1};
  for (std::size_t i = 0; i < refills.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(refills[i].bufferNumber, expectedBuffers[i]);
    // Chunks 0 and 1 fill the buffers before the start, so refill 0 holds chunk 2 and refill 3
    // holds chunk 5. Comparing inside EXPECT_TRUE keeps 16 KB of samples out of a failure message.
    EXPECT_TRUE(refills[i].bytes == Chunk(data, i + 2))
        << "refill " << i << " holds the wrong chunk";
  }
}

// Samples behind a data size of 0 that begin like a chunk header: the header check reads far
// ahead to prove it is none, and those bytes play first, each once, then the file from there.
TEST_F(StreamingLoopTest, TheSamplesTheHeaderCheckReadAheadPlayFirstAndOnce) {
  // Read as a chunk header, the last four letters give a size of 0x41414141, far past the end of
  // the file. The 8 bytes taken off keep the data at exactly 20 chunks: 2 before the start and 18
  // refills.
  const std::string data = "AAAAAAAA" + NoisyData(CHUNK * 20 - 8);
  std::vector<std::uint8_t> script;
  for (std::size_t refill = 0; refill < 18; ++refill) {
    script.push_back(refill % 2 == 0 ? 1 : 2);
  }
  Prepare(data, 2, script);
  // Replaces the file Prepare wrote, whose header gave the real size.
  tools::WriteFileBytes(dir_ / "song.wav", tools::WavHeader({}, 0) + data);
  ASSERT_EQ(Run(player::RunMainSequence), 0);

  const std::vector<ScriptedDriver::Refill> refills = driver_->Refills();
  ASSERT_EQ(refills.size(), 18u);
  for (std::size_t i = 0; i < refills.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(refills[i].bytes == Chunk(data, i + 2))
        << "refill " << i << " holds the wrong chunk";
  }
}

TEST_F(StreamingLoopTest, EveryValueOtherThanOneNamesBufferTwo) {
  const std::string data = NoisyData(CHUNK * 5);
  // Buffer 2 is named three times running: a changed value brings the refill, even when the buffer
  // stays the same.
  Prepare(data, 1, {0, 3, 255});
  ASSERT_EQ(Run(player::RunMainSequence), 0);

  EXPECT_TRUE(console_.transcript.ends_with("Next buffer numbers: 03255")) << console_.transcript;
  const std::vector<ScriptedDriver::Refill> refills = driver_->Refills();
  ASSERT_EQ(refills.size(), 3u);
  for (const ScriptedDriver::Refill& refill : refills) {
    EXPECT_EQ(refill.bufferNumber, 2);
  }
}

TEST_F(StreamingLoopTest, LastShortChunkIsWrittenFollowedBySilence) {
  const std::string data = NoisyData(CHUNK * 2 + 100);
  // The 2 gets no refill because the data has run out; the driver's thread gives up waiting once
  // Refills() stops it.
  Prepare(data, 0, {1, 2});
  ASSERT_EQ(Run(player::RunMainSequence), 0);

  const std::vector<ScriptedDriver::Refill> refills = driver_->Refills();
  ASSERT_EQ(refills.size(), 1u);
  EXPECT_EQ(refills[0].bufferNumber, 1);
  EXPECT_TRUE(refills[0].bytes == data.substr(CHUNK * 2) + std::string(CHUNK - 100, '\0'));
}

TEST_F(StreamingLoopTest, HeaderOnlyFillsBothBuffersWithSilenceAndStillStartsAndStops) {
  Prepare("", 0, {});
  // Buffer 2 directly follows buffer 1, so one fill covers both.
  rig_.memory.Fill(ScriptedDriver::BufferLinear(1), CHUNK * 2, 0x55);  // stale sound
  ASSERT_EQ(Run(player::RunMainSequence), 0);

  EXPECT_TRUE(IsSilence(driver_->BufferBytes(1)));
  EXPECT_TRUE(IsSilence(driver_->BufferBytes(2)));
  EXPECT_EQ(driver_->calls,
            (std::vector<std::uint16_t>{host::audio::DRV_QUERY_STATUS, host::audio::DRV_GET_BUFFERS,
                                        host::audio::DRV_START, host::audio::DRV_STOP}));
  EXPECT_TRUE(console_.transcript.ends_with("Next buffer numbers: "));
}

TEST_F(StreamingLoopTest, StartCallCarriesTheRatePatternAndTheBufferQueryResults) {
  // 40000 is above 32767, so it reaches BX intact only as an unsigned 16-bit pattern.
  Prepare(NoisyData(CHUNK), 0, {}, {2, 40000, 16});
  ASSERT_EQ(Run(player::RunMainSequence), 0);
  EXPECT_EQ(driver_->startRate, 40000);
  EXPECT_EQ(driver_->startCx, ScriptedDriver::PARAGRAPHS);
}

struct FinalWait {
  std::uint32_t rateHz;
  int ticks;
};

// One second (18 ticks) plus the time both buffers take to play at the file's rate.
TEST_F(StreamingLoopTest, FinalWaitLetsBothBuffersPlayOut) {
  // Both buffers hold 32768 bytes, or 8192 stereo 16-bit frames. At 8000 Hz they last 1.024 s,
  // about 18.6 ticks, rounded up to 19; with the 18 that makes 37.
  const FinalWait cases[] = {{44100, 22}, {8000, 37}, {1, 149'166}};
  for (const FinalWait& wait : cases) {
    SCOPED_TRACE(wait.rateHz);
    TempDir dir;
    tools::WriteWavFile(dir / "song.wav", {2, wait.rateHz, 16}, "");
    console_.commandTail = dir / "song.wav";
    rig_.files.CloseAll();
    ScriptedDriver scripted(rig_.memory, rig_.vectors, 0, {});
    // Cleared so that the count belongs to this case's run alone.
    rig_.ticks.ticksWaited = 0;
    ASSERT_EQ(Run(player::RunMainSequence), 0);
    EXPECT_EQ(rig_.ticks.ticksWaited, wait.ticks);
  }
}

}  // namespace
}  // namespace wavfeed::testing
