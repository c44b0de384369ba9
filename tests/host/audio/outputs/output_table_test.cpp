#include "host/audio/outputs/output_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each output once, under the name the setting and the report use, with the sound systems it
// tries at load in their order.
TEST(OutputTableTest, EachOutputHasOneEntryWithItsNameAndSoundSystems) {
  const struct {
    OutputKind kind;
    std::string name;
    bool setByPath;
    std::vector<SoundSystemKind> soundSystems;
  } cases[] = {
      {OutputKind::DEVICE,
       "device",
       false,
       {SoundSystemKind::PIPEWIRE, SoundSystemKind::PULSE, SoundSystemKind::ALSA}},
      {OutputKind::PIPEWIRE, "pipewire", false, {SoundSystemKind::PIPEWIRE}},
      {OutputKind::PULSE, "pulse", false, {SoundSystemKind::PULSE}},
      {OutputKind::ALSA, "alsa", false, {SoundSystemKind::ALSA}},
      {OutputKind::NULL_OUTPUT, "null", false, {}},
      {OutputKind::CAPTURE, "capture", true, {}},
  };
  ASSERT_EQ(OutputTable().size(), std::size(cases));
  std::set<std::string> names;
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    const OutputEntry& entry = OutputEntryOf(expected.kind);
    EXPECT_EQ(entry.kind, expected.kind);
    EXPECT_EQ(entry.name, expected.name);
    EXPECT_EQ(entry.setByPath, expected.setByPath);
    EXPECT_EQ(std::vector<SoundSystemKind>(entry.soundSystems.begin(), entry.soundSystems.end()),
              expected.soundSystems);
    names.insert(entry.name);
  }
  EXPECT_EQ(names.size(), std::size(cases)) << "two entries share a name";
}

// An output without a clock of its own gets one at the real pace: a tenth of a second of frames
// lasts that long. In lockstep it plays at once.
TEST(OutputTableTest, TheRealPacePutsTheClockInFrontOfAnOutputWithoutOne) {
  const std::vector<std::uint8_t> tenthOfASecond(800 * 4);
  for (const bool realtime : {true, false}) {
    SCOPED_TRACE(realtime ? "realtime" : "lockstep");
    OutputRequest request;
    request.stream = {8000, static_cast<std::uint32_t>(tenthOfASecond.size()), "song.wav"};
    request.realtime = realtime;
    auto output = OpenOutput(OutputKind::NULL_OUTPUT, std::move(request));
    ASSERT_NE(output, nullptr);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(output->Play(tenthOfASecond), std::nullopt);
    EXPECT_EQ(output->Play(tenthOfASecond), std::nullopt);
    if (realtime) {
      EXPECT_GE(Clock::now() - start, 100ms) << "the second buffer waited for the first's time";
    }
    EXPECT_EQ(output->Finish(true), std::nullopt);
  }
}

// A capture that cannot be opened is still an output: its first Play tells why, at once.
TEST(OutputTableTest, ACaptureThatCannotBeOpenedFailsItsFirstPlay) {
  wavfeed::testing::TempDir dir;
  const std::string path = dir / "gone/take.wav";
  OutputRequest request;
  request.stream = {8000, 3200, "song.wav"};
  request.realtime = true;
  request.capturePath = path;
  auto output = OpenOutput(OutputKind::CAPTURE, std::move(request));
  ASSERT_NE(output, nullptr);
  const std::vector<std::uint8_t> frames(3200);
  EXPECT_EQ(output->Play(frames),
            Failure::OutputFailed("capture to " + path + " failed: No such file or directory"));
  EXPECT_EQ(output->Finish(true), std::nullopt);
}

}  // namespace
}  // namespace wavfeed::host::audio
