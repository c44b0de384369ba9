#include "host/audio/outputs/output_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "host/audio/outputs/null_output.h"
#include "support/temp_dir.h"

namespace wavfeed::host::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A sound system that opens outputs that play to no one, for the entries that play through one.
class SilentSystem final : public SoundSystem {
 public:
  std::string DeviceName() const override { return ""; }
  std::unique_ptr<AudioOutput> OpenOutput(const StreamRequest&) override {
    return std::make_unique<NullOutput>();
  }
};

// A value of the output setting that selects entry.
std::string ValueSelecting(const OutputEntry& entry) {
  return entry.setByPath ? "take.WAV" : entry.name;
}

// What must hold of every entry, whatever the table holds: one name each, selected by a value it
// accepts and by no other entry's, listed in the help and the accepted form, and opened into an
// output that plays.
TEST(OutputTableTest, EveryEntryHasItsOwnNameIsAcceptedListedAndOpens) {
  wavfeed::testing::TempDir dir;
  std::set<std::string> names;
  for (const OutputEntry& entry : OutputTable()) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(names.insert(entry.name).second) << "two entries share the name";
    EXPECT_EQ(OutputNamed(entry.name), &entry);
    EXPECT_EQ(OutputSelectedBy(ValueSelecting(entry)), &entry);
    EXPECT_NE(OutputsAcceptedForm().find(entry.acceptedAs), std::string::npos);
    EXPECT_NE(OutputsHelp().find(entry.help != nullptr ? entry.help : entry.name),
              std::string::npos);
    ASSERT_NE(entry.open, nullptr);

    LoadedOutput loaded;
    if (entry.soundSystem.reach != nullptr || entry.triesEverySoundSystem) {
      loaded.soundSystem = std::make_unique<SilentSystem>();
    }
    const OutputSettings settings = {dir / (std::string(entry.name) + ".wav"), ""};
    const auto output = OpenOutput(entry, loaded, settings, {{8000, 3200, "song.wav"}, false});
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->Play(std::vector<std::uint8_t>(3200)), std::nullopt);
    EXPECT_EQ(output->Finish(true), std::nullopt);
  }
  EXPECT_EQ(&DefaultOutput(), &OutputTable().front());
  EXPECT_EQ(OutputSelectedBy("take.wave"), nullptr);
  EXPECT_EQ(OutputSelectedBy(""), nullptr);
}

// Each sound system is reached by its own entry and, in the table's order, by the default's, and
// lists its devices for --list-devices; the help says which the default tries, in that order.
TEST(OutputTableTest, TheDefaultTriesEverySoundSystemInTheTablesOrder) {
  std::string tried;
  for (const OutputEntry& entry : OutputTable()) {
    if (entry.soundSystem.reach != nullptr) {
      EXPECT_TRUE(entry.reads.deviceName) << entry.name;
      EXPECT_NE(entry.soundSystem.systemName, nullptr) << entry.name << ": --list-devices skips it";
      EXPECT_NE(entry.soundSystem.listDevices, nullptr)
          << entry.name << ": --list-devices skips it";
      EXPECT_NE(DevicesHelp().find(entry.soundSystem.deviceNoun), std::string::npos);
      tried += (tried.empty() ? "" : ", else ") + std::string(entry.soundSystem.whatItIs);
    }
  }
  EXPECT_TRUE(DefaultOutput().triesEverySoundSystem);
  EXPECT_NE(OutputsHelp().find(std::string(DefaultOutput().name) + " (" + tried + ")"),
            std::string::npos)
      << OutputsHelp();
}

// An output without a clock of its own gets one at the real pace: a tenth of a second of frames
// lasts that long. In lockstep it plays at once.
TEST(OutputTableTest, TheRealPacePutsTheClockInFrontOfAnOutputWithoutOne) {
  const std::vector<std::uint8_t> tenthOfASecond(800 * 4);
  for (const bool realtime : {true, false}) {
    SCOPED_TRACE(realtime ? "realtime" : "lockstep");
    LoadedOutput loaded;
    const OutputRequest request = {
        {8000, static_cast<std::uint32_t>(tenthOfASecond.size()), "song.wav"}, realtime};
    auto output = OpenOutput(*OutputNamed("null"), loaded, {}, request);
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
  LoadedOutput loaded;
  auto output =
      OpenOutput(*OutputNamed("capture"), loaded, {path, ""}, {{8000, 3200, "song.wav"}, true});
  ASSERT_NE(output, nullptr);
  const std::vector<std::uint8_t> frames(3200);
  EXPECT_EQ(output->Play(frames),
            Failure::OutputFailed("capture to " + path + " failed: No such file or directory"));
  EXPECT_EQ(output->Finish(true), std::nullopt);
}

}  // namespace
}  // namespace wavfeed::host::audio
