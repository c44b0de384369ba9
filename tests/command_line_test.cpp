#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wavfeed {
namespace {

struct CommandCase {
  std::vector<std::string> arguments;  // after the program's name
  CommandKind kind;
  std::vector<SettingValue> settings;
  std::vector<std::string> nameArguments;  // what the file's name is taken from
};

Command Read(std::vector<std::string> arguments) {
  static std::vector<std::string> kept;
  kept = std::move(arguments);
  kept.insert(kept.begin(), "wavfeed");
  std::vector<char*> argv;
  for (std::string& argument : kept) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return ReadCommandLine(
      static_cast<int>(argv.size()) - 1, argv.data(), [](const std::string& path) {
        return path == "my song.wav" || path == "my -q song.wav" || path == "my -o song.wav";
      });
}

// The options are taken out wherever they stand before the first "--"; what is left names the
// file, as it did before there were options.
TEST(CommandLineTest, SettingOptionsAreTakenOutAndTheRestNamesTheFile) {
  const CommandCase cases[] = {
      {{"-o", "null", "song.wav"}, CommandKind::PLAY, {{"WAVFEED_OUTPUT", "null"}}, {"song.wav"}},
      {{"song.wav", "--output=a=b.wav"},
       CommandKind::PLAY,
       {{"WAVFEED_OUTPUT", "a=b.wav"}},
       {"song.wav"}},
      {{"--device", "-", "-"}, CommandKind::PLAY, {{"WAVFEED_DEVICE", "-"}}, {"-"}},
      {{"-d", "sink", "--pace=lockstep", "--no-driver"},
       CommandKind::PLAY,
       {{"WAVFEED_DEVICE", "sink"}, {"WAVFEED_PACE", "lockstep"}, {"WAVFEED_DRIVER", "none"}},
       {}},
      {{"--first=1", "--first=2"},
       CommandKind::PLAY,
       {{"WAVFEED_FIRST", "1"}, {"WAVFEED_FIRST", "2"}},
       {}},
      {{"--report=", "x.wav"}, CommandKind::PLAY, {{"WAVFEED_REPORT", ""}}, {"x.wav"}},
      {{"--status", "0D00:0000", "--", "--pace=lockstep"},
       CommandKind::PLAY,
       {{"WAVFEED_STATUS", "0D00:0000"}},
       {"--pace=lockstep"}},
      {{"--buffers", "9000:0400", "my", "song.wav"},
       CommandKind::PLAY,
       {{"WAVFEED_BUFFERS", "9000:0400"}},
       {"my", "song.wav"}},
      {{"--", "-o"}, CommandKind::PLAY, {}, {"-o"}},
      {{"--list-devices"}, CommandKind::LIST_DEVICES, {}, {}},
      {{"--list-devices", "--"}, CommandKind::LIST_DEVICES, {}, {}},
      {{"-h"}, CommandKind::HELP, {}, {}},
      {{"--version"}, CommandKind::VERSION, {}, {}},
      {{"--output"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"--pace=", "--help"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"--Output=null"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"--out=null"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"-onull"}, CommandKind::USAGE_ERROR, {}, {}},
      {{" -o", "null"}, CommandKind::USAGE_ERROR, {}, {}},
      // One of the options where a value should be is the value left out, not a value.
      {{"--report", "--pace=lockstep", "x.wav"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"-d", "-o", "null", "x.wav"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"--report", "--help", "x.wav"}, CommandKind::USAGE_ERROR, {}, {}},
      {{"--first", "-1"}, CommandKind::PLAY, {{"WAVFEED_FIRST", "-1"}}, {}},
      {{"--report", "-run.json", "x.wav"},
       CommandKind::PLAY,
       {{"WAVFEED_REPORT", "-run.json"}},
       {"x.wav"}},
      {{"--report=--pace=lockstep", "x.wav"},
       CommandKind::PLAY,
       {{"WAVFEED_REPORT", "--pace=lockstep"}},
       {"x.wav"}},
  };
  for (const CommandCase& expected : cases) {
    SCOPED_TRACE(::testing::PrintToString(expected.arguments));
    const Command command = Read(expected.arguments);
    ASSERT_EQ(command.kind, expected.kind) << command.usageError;
    EXPECT_EQ(command.settings, expected.settings);
    if (command.kind == CommandKind::PLAY) {
      std::vector<std::string> nameArguments(command.argv.begin() + 1, command.argv.end() - 1);
      EXPECT_EQ(nameArguments, expected.nameArguments);
      EXPECT_EQ(command.argv.back(), nullptr);
    }
  }
}

// A name of several words plays when the file exists, a word like an option among them; but a
// setting's option is always taken out, even where the joined words would name a file.
TEST(CommandLineTest, OnlyTheOptionsOfTheTableAreTakenOutOfASpacedName) {
  const Command unknown = Read({"my", "-q", "song.wav"});
  ASSERT_EQ(unknown.kind, CommandKind::PLAY) << unknown.usageError;
  EXPECT_EQ(unknown.Argc(), 4);
  const Command refused = Read({"my", "-q", "other.wav"});
  EXPECT_EQ(refused.kind, CommandKind::USAGE_ERROR);
  EXPECT_EQ(refused.usageError, "unknown option '-q' (see wavfeed --help)");
  const Command known = Read({"my", "-o", "song.wav"});
  ASSERT_EQ(known.kind, CommandKind::PLAY);
  EXPECT_EQ(known.settings, (std::vector<SettingValue>{{"WAVFEED_OUTPUT", "song.wav"}}));
  EXPECT_EQ(known.Argc(), 2);
}

}  // namespace
}  // namespace wavfeed
