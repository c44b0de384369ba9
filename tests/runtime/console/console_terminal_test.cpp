// The console exerciser on a real terminal (a tmux pane), checked as a person sees it: typed
// keys, the screen, the cursor, the scrollback, the terminal's settings before and after, and
// how the process ended.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;

const std::string PROMPT = "Please enter file name: ";
// What a screen capture shows of the prompt alone: tmux drops the blanks at a row's end.
const std::string PROMPT_SHOWN = "Please enter file name:";

PaneCommand Exerciser(std::vector<std::string> tail = {}, std::string exercise = "") {
  PaneCommand command;
  command.arguments = {CONSOLE_EXERCISER};
  command.arguments.insert(command.arguments.end(), tail.begin(), tail.end());
  if (!exercise.empty()) {
    command.environment.emplace_back("CONSOLE_EXERCISE", exercise);
  }
  return command;
}

// text as one word typed to a shell, whatever it holds: the build may lie in a folder whose name
// has a space.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) {
    word += c == '\'' ? std::string(R"('\'')") : std::string(1, c);
  }
  return word + "'";
}

// The exerciser after some lines of output of the shell's, so that it starts where they end.
PaneCommand ExerciserAfter(const std::string& shellOutput, std::vector<std::string> tail = {}) {
  PaneCommand command;
  command.arguments = {"sh", "-c", "printf '" + shellOutput + "'; exec \"$0\" \"$@\"",
                       CONSOLE_EXERCISER};
  command.arguments.insert(command.arguments.end(), tail.begin(), tail.end());
  return command;
}

Rows FirstRows(const TmuxSession& pane, std::size_t count) {
  const Rows screen = pane.Screen();
  return Rows(screen.begin(), screen.begin() + static_cast<long>(std::min(count, screen.size())));
}

// Waits until row (1-based) shows exactly text.
bool WaitForRow(const TmuxSession& pane, int row, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Rows screen = pane.Screen();
    if (static_cast<int>(screen.size()) >= row && screen[row - 1] == text) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The end every run must have: over, with the terminal's settings as they were found.
PaneEnd EndOf(const TmuxSession& pane) {
  const std::optional<PaneEnd> end = pane.WaitForEnd();
  if (!end) {
    ADD_FAILURE() << "still running; the screen shows:\n" << pane.ScreenText();
    return {};
  }
  EXPECT_FALSE(end->ttySettingsBefore.empty());
  EXPECT_EQ(end->ttySettingsAfter, end->ttySettingsBefore);
  return *end;
}

TEST(ConsoleTerminalTest, ATypedNameIsEditedAndShownAsTyped) {
  TmuxSession pane(Exerciser());
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  EXPECT_EQ(pane.Cursor(), (PaneCursor{1, 25}));
  EXPECT_TRUE(pane.CursorShown());
  pane.SendText("sonx");
  pane.SendKeys({"BSpace"});
  pane.SendText("g.wavX");
  pane.SendKeys({"Left"});
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "song.wav"));
  pane.SendKeys({"Enter"});
  const PaneEnd end = EndOf(pane);
  EXPECT_EQ(end.exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 4), (Rows{PROMPT + "song.wav", "", "Playing file: song.wav", ""}));
  EXPECT_EQ(pane.Cursor(), (PaneCursor{4, 1}));
  EXPECT_TRUE(pane.CursorShown());
}

TEST(ConsoleTerminalTest, EscErasesTheLineAndOtherKeysTypeABlank) {
  TmuxSession pane(Exerciser());
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("abc");
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "abc"));
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT_SHOWN));
  pane.SendText("x");
  pane.SendKeys({"Up"});
  pane.SendKeys({"F5"});
  pane.SendText("y");
  pane.SendKeys({"Enter"});
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 3), (Rows{PROMPT + "x  y", "", "Playing file: x  y"}));
}

TEST(ConsoleTerminalTest, CtrlCAtThePromptEndsAtOnceByTheSignal) {
  TmuxSession pane(Exerciser());
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("abc");
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "abc"));
  pane.SendKeys({"C-c"});
  const PaneEnd end = EndOf(pane);
  EXPECT_EQ(end.terminatingSignal, SIGINT);
  EXPECT_EQ(FirstRows(pane, 2), (Rows{PROMPT + "abc", ""}));
  EXPECT_EQ(pane.Cursor(), (PaneCursor{1, 28}));
  EXPECT_TRUE(pane.CursorShown());
}

TEST(ConsoleTerminalTest, CtrlCWhilePrintingEndsAtThePrintByTheSignal) {
  TmuxSession pane(Exerciser({"song.wav"}, "numbers"));
  ASSERT_TRUE(pane.WaitForText("Next buffer numbers: 1212"));
  pane.SendKeys({"C-c"});
  const PaneEnd end = EndOf(pane);
  EXPECT_EQ(end.terminatingSignal, SIGINT);
  EXPECT_EQ(FirstRows(pane, 2), (Rows{"", "Playing file: song.wav"}));
}

TEST(ConsoleTerminalTest, ASecondCtrlCEndsAtOnceWhenTheFirstIsNotYetSeen) {
  TmuxSession pane(Exerciser({"x"}, "pause"));
  ASSERT_TRUE(pane.WaitForText("Playing file: x"));
  pane.SendKeys({"C-c"});
  std::this_thread::sleep_for(100ms);
  pane.SendKeys({"C-c"});
  const std::optional<PaneEnd> end = pane.WaitForEnd(2s);
  ASSERT_TRUE(end) << "the second Ctrl+C did not end the program at once";
  EXPECT_EQ(end->terminatingSignal, SIGINT);
  EXPECT_EQ(end->ttySettingsAfter, end->ttySettingsBefore);
  EXPECT_EQ(pane.ScreenText().find("done"), std::string::npos);
}

TEST(ConsoleTerminalTest, TheConsoleStartsWhereTheTerminalsCursorStands) {
  TmuxSession pane(ExerciserAfter("one\\ntwo\\nthr"));
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("z");
  pane.SendKeys({"Enter"});
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 5), (Rows{"one", "two", "thr" + PROMPT + "z", "", "Playing file: z"}));
}

struct BottomCase {
  std::size_t nameBytes;
  Rows lastRows;  // rows 21..25 at the end
};

void PrintTo(const BottomCase& bottomCase, std::ostream* out) {
  *out << bottomCase.nameBytes << " bytes";
}

class ConsoleBottomTest : public ::testing::TestWithParam<BottomCase> {};

// Thirty lines first, so that the console starts on the bottom row and every row it adds
// scrolls: by the console's own line feeds, into the scrollback.
TEST_P(ConsoleBottomTest, WrapsAndScrollsAreTheConsolesOwn) {
  std::string lines;
  for (int line = 0; line < 30; ++line) {
    lines += "line" + std::to_string(line) + "\\n";
  }
  const std::string name(GetParam().nameBytes, 'n');
  TmuxSession pane(ExerciserAfter(lines, {name}));
  const PaneEnd end = EndOf(pane);
  EXPECT_EQ(end.exitStatus, 0);
  const Rows screen = pane.Screen();
  EXPECT_EQ(Rows(screen.begin() + 20, screen.end()), GetParam().lastRows);
  EXPECT_EQ(pane.Cursor(), (PaneCursor{25, 1}));
  const Rows history = pane.History();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front(), "line0");
}

INSTANTIATE_TEST_SUITE_P(
    NameLengths, ConsoleBottomTest,
    ::testing::Values(
        // Fills the bottom row to its last column: the held scroll and the line end leave one
        // empty row before the cursor's, not two.
        BottomCase{66, {"line29", "", "Playing file: " + std::string(66, 'n'), "", ""}},
        BottomCase{67, {"line29", "", "Playing file:", std::string(67, 'n'), ""}},
        BottomCase{
            100,
            {"line29", "", "Playing file: " + std::string(66, 'n'), std::string(34, 'n'), ""}}));

TEST(ConsoleTerminalTest, Utf8AndWideCharactersAreTypedShownAndErasedWhole) {
  TmuxSession pane(Exerciser());
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("Björk – Jóga 日本");
  pane.SendKeys({"BSpace"});
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "Björk – Jóga 日"));
  pane.SendKeys({"Enter"});
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 3),
            (Rows{PROMPT + "Björk – Jóga 日", "", "Playing file: Björk – Jóga 日"}));
}

TEST(ConsoleTerminalTest, ANameCannotPutEscapeSequencesOnTheTerminal) {
  TmuxSession pane(Exerciser({"\x1b[2J\x1b[31mred\x07"}));
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 2), (Rows{"", "Playing file: ←[2J←[31mred•"}));
}

// The screen keeps its width while the terminal is narrower: the terminal shows the row's first
// 30 columns, the rest of the line goes on beyond them, and the terminal shows it whole once it
// is wide again. The redraws leave nothing in the scrollback.
TEST(ConsoleTerminalTest, AResizeWhileWaitingKeepsTheScreenAsItIs) {
  TmuxSession pane(Exerciser());
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("ab");
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "ab"));
  pane.Resize(30, 10);
  std::this_thread::sleep_for(100ms);
  pane.SendText("cdefghijkl");
  ASSERT_TRUE(WaitForRow(pane, 1, (PROMPT + "abcdefghijkl").substr(0, 30)));
  pane.Resize(80, 25);
  ASSERT_TRUE(WaitForRow(pane, 1, PROMPT + "abcdefghijkl"));
  pane.SendKeys({"Enter"});
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 3), (Rows{PROMPT + "abcdefghijkl", "", "Playing file: abcdefghijkl"}));
  EXPECT_EQ(pane.History(), Rows{});
}

TEST(ConsoleTerminalTest, KeysFromTheTerminalWithTheScreenWrittenToAFile) {
  TempDir dir;
  PaneCommand command;
  command.arguments = {"sh", "-c", "exec \"$0\" > transcript.txt", CONSOLE_EXERCISER};
  command.workingDirectory = dir.path().string();
  TmuxSession pane(command);
  std::this_thread::sleep_for(300ms);
  pane.SendText("song");
  pane.SendKeys({"BSpace"});
  pane.SendText("g");
  pane.SendKeys({"Enter"});
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  std::ifstream transcript(dir / "transcript.txt");
  std::stringstream text;
  text << transcript.rdbuf();
  EXPECT_EQ(text.str(), PROMPT + "song\n\nPlaying file: song\n");
  EXPECT_EQ(pane.ScreenText().find("song"), std::string::npos);
}

TEST(ConsoleTerminalTest, KeysFromAPipeWithTheScreenOnTheTerminal) {
  PaneCommand command;
  command.arguments = {"sh", "-c", "printf 'one\\n'; printf 'piped.wav\\n' | \"$0\"",
                       CONSOLE_EXERCISER};
  TmuxSession pane(command);
  EXPECT_EQ(EndOf(pane).exitStatus, 0);
  EXPECT_EQ(FirstRows(pane, 4), (Rows{"one", PROMPT + "piped.wav", "", "Playing file: piped.wav"}));
}

// Ctrl+Z needs a shell with job control: the exerciser runs under an interactive bash.
TEST(ConsoleTerminalTest, CtrlZPutsTheTerminalBackUntilTheProgramContinues) {
  TempDir dir;
  PaneCommand command;
  command.arguments = {"bash", "--norc", "--noprofile", "-i"};
  command.environment = {{"PS1", "$ "}};
  command.workingDirectory = dir.path().string();
  TmuxSession pane(command);
  ASSERT_TRUE(pane.WaitForText("$"));
  pane.SendText("stty -g > before; clear; " + ShellWord(CONSOLE_EXERCISER) + "\n");
  ASSERT_TRUE(pane.WaitForText(PROMPT_SHOWN));
  pane.SendText("ab");
  ASSERT_TRUE(pane.WaitForText(PROMPT + "ab"));
  pane.SendKeys({"C-z"});
  ASSERT_TRUE(pane.WaitForText("Stopped"));
  pane.SendText("stty -g > stopped; fg\n");
  std::this_thread::sleep_for(300ms);
  pane.SendText("c");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(pane.WaitForText("Playing file: abc")) << pane.ScreenText();
  pane.SendText("stty -g > after\n");
  const auto read = [&](const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string settings;
    while (settings.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      std::ifstream file(dir / name);
      std::getline(file, settings);
    }
    return settings;
  };
  const std::string before = read("before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(read("stopped"), before);
  EXPECT_EQ(read("after"), before);
}

}  // namespace
}  // namespace wavfeed::testing
