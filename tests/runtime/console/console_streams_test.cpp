// The console exerciser with pipes for its standard streams: the screen as a stream of lines,
// the keys as bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"

namespace wavfeed::testing {
namespace {

// The prompt is 24 cells wide, so 56 more fill an 80-column row.
const std::string PROMPT = "Please enter file name: ";

// The tail follows the program's own path as its arguments; with an empty one the exerciser
// prompts and takes the name from standardInput.
ProgramResult RunExerciser(std::vector<std::string> tail, std::string standardInput) {
  ProgramRun run;
  run.arguments = {CONSOLE_EXERCISER};
  run.arguments.insert(run.arguments.end(), tail.begin(), tail.end());
  run.standardInput = std::move(standardInput);
  return RunProgram(run);
}

TEST(ConsoleStreamsTest, TypedLinesFromAPipeGiveATranscript) {
  struct StreamCase {
    std::string input;
    std::string transcript;
  };
  // End of input ends the line as Enter does. The last case wraps both rows at 80 columns: 24 + 56
  // with 44 left over, then 14 + 66 with 34 left over.
  const StreamCase cases[] = {
      {"song.wav\n", PROMPT + "song.wav\n\nPlaying file: song.wav"},
      {"song.wav\r\n", PROMPT + "song.wav\n\nPlaying file: song.wav"},
      {"", PROMPT + "\n\nPlaying file: "},
      {"  typed.wav, ignored\n", PROMPT + "  typed.wav, ignored\n\nPlaying file: typed.wav"},
      // The row as it shows at each key wait: after an erase, once something new is typed.
      {"ab\x7f"
       "c\bd\xc3\xa9\n",
       PROMPT + "ab\n" + PROMPT + "ac\n" + PROMPT + "adé\n\nPlaying file: adé"},
      {"a\x1b\tb\n", PROMPT + "a←○b\n\nPlaying file: a←○b"},
      {std::string(100, 'w') + "\n", PROMPT + std::string(56, 'w') + "\n" + std::string(44, 'w') +
                                         "\n\nPlaying file: " + std::string(66, 'w') + "\n" +
                                         std::string(34, 'w')},
  };
  for (const auto& [input, transcript] : cases) {
    const ProgramResult result = RunExerciser({}, input);
    EXPECT_EQ(result.exitStatus, 0) << ::testing::PrintToString(input);
    EXPECT_EQ(result.standardOutput, transcript + "\n") << ::testing::PrintToString(input);
  }
}

TEST(ConsoleStreamsTest, TheCommandTailSkipsThePrompt) {
  // The two arguments come out as one name, joined by a blank.
  const ProgramResult result = RunExerciser({"my", "song.wav"}, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "\nPlaying file: my song.wav\n");
}

TEST(ConsoleStreamsTest, NothingBehindTheTypedLineIsRead) {
  ProgramRun run;
  // The shell takes the argument after the script as $0, and cat inherits the same pipe once the
  // exerciser has ended. Had the exerciser read past the first line end, "rest" would be missing
  // from cat's output.
  run.arguments = {"/bin/sh", "-c", "\"$0\"; cat", CONSOLE_EXERCISER};
  run.standardInput = "x\nrest\n";
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.standardOutput, PROMPT + "x\n\nPlaying file: x\nrest\n");
}

}  // namespace
}  // namespace wavfeed::testing
