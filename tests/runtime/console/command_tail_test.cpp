/*
 * Checks how CommandTail makes one text of the program's arguments: one space between them,
 * leading spaces dropped, the rest kept at any length tested.
 */
#include "runtime/console/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wavfeed::runtime {
namespace {

// The pointers are taken only after the program name is inserted, since inserting moves the
// strings. The closing null is not counted in argc, as for main.
ByteString TailOf(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "wavfeed");
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return CommandTail(static_cast<int>(arguments.size()), argv.data());
}

TEST(CommandTailTest, LeadingBlanksGoEverythingElseStays) {
  struct TailCase {
    std::vector<std::string> arguments;
    ByteString tail;
  };
  // An empty first argument leaves only its joining space in front of "x", and that goes as a
  // leading blank; a leading tab stays.
  const TailCase cases[] = {
      {{}, ""},
      {{"song.wav"}, "song.wav"},
      {{"  song.wav"}, "song.wav"},
      {{"song.wav  "}, "song.wav  "},
      {{"   "}, ""},
      {{"\tx"}, "\tx"},
      {{"my", "song.wav"}, "my song.wav"},
      {{"", "x"}, "x"},
      {{"\"a, b\"", "C.WAV"}, "\"a, b\" C.WAV"},
  };
  for (const auto& [arguments, tail] : cases) {
    EXPECT_EQ(TailOf(arguments), tail) << testing::PrintToString(arguments);
  }
}

// A long path is kept whole: cut short, it would name another file, which the open creates.
TEST(CommandTailTest, LongPathsAreKeptWhole) {
  const std::string longName(300, 'n');
  EXPECT_EQ(TailOf({longName}), longName);
  EXPECT_EQ(TailOf({"   " + longName}), longName);
}

}  // namespace
}  // namespace wavfeed::runtime
