// The real program on a real terminal (a tmux pane), as a person sees it: the prompt, the
// typed name, the report lines and the buffer numbers, where the cursor is left, and the
// terminal's settings after the end.

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/tmux_session.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;

// Each test here builds its command with Wavfeed, runs it in a TmuxSession and compares rows after
// waiting for the program's end, so what it reads is the final screen.
class TerminalTest : public ProgramTest {
 protected:
  // The program starts in the test's own folder, so a bare name such as song.wav finds the sample
  // written there. Lockstep pace ties the buffer numbers to the file's length, not to the clock.
  PaneCommand Wavfeed(std::vector<std::string> tail) const {
    PaneCommand command;
    command.arguments = {WAVFEED_BINARY};
    command.arguments.insert(command.arguments.end(), tail.begin(), tail.end());
    command.environment = {{"WAVFEED_OUTPUT", "null"}, {"WAVFEED_PACE", "lockstep"}};
    command.workingDirectory = dir_.path().string();
    return command;
  }

  // A screen with fewer rows than asked for gives a shorter list, which fails the comparison
  // instead of reading past the end.
  static Rows Top(const TmuxSession& pane, std::size_t count) {
    const Rows screen = pane.Screen();
    return Rows(screen.begin(), screen.begin() + static_cast<long>(std::min(count, screen.size())));
  }

  // A failed ASSERT leaves this helper but not the calling test. It has to come first, because the
  // checks below it look into the optional.
  static void ExpectTerminalAsFound(const std::optional<PaneEnd>& end, int exitStatus) {
    ASSERT_TRUE(end.has_value()) << "the program did not end";
    EXPECT_EQ(end->exitStatus, exitStatus);
    EXPECT_EQ(end->ttySettingsAfter, end->ttySettingsBefore);
  }
};

TEST_F(TerminalTest, TypedNamePlaysAndLeavesTheCursorBehindTheLastNumber) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 4));
  TmuxSession pane(Wavfeed({}));
  ASSERT_TRUE(pane.WaitForText("Please enter file name:"));
  EXPECT_TRUE(pane.CursorShown());
  // Backspace must take the x away again: sonx becomes son, then song.wav, as the first row below
  // shows.
  pane.SendText("sonx");
  pane.SendKeys({"BSpace"});
  pane.SendText("g.wav");
  pane.SendKeys({"Enter"});
  const std::optional<PaneEnd> end = pane.WaitForEnd();
  ExpectTerminalAsFound(end, 0);
  EXPECT_EQ(Top(pane, 6),
            (Rows{"Please enter file name: song.wav", "", "Playing file: song.wav",
                  "First buffer number:  0", "Buffer1: 9000 Buffer2: 9400 Buffersize: 4000",
                  "Next buffer numbers: 12"}));
  // Counted from 1: the label takes 21 columns and the numbers 12 two more, so the cursor waits in
  // column 24 of row 6.
  EXPECT_EQ(pane.Cursor(), (PaneCursor{6, 24}));
}

TEST_F(TerminalTest, NameFromTheCommandLineBringsNoPrompt) {
  WriteSample("song.wav", NoisyData(CHUNK_BYTES * 3));
  TmuxSession pane(Wavfeed({"song.wav"}));
  ExpectTerminalAsFound(pane.WaitForEnd(), 0);
  // Three chunks fill both buffers and leave one refill, hence the single 1.
  EXPECT_EQ(Top(pane, 5),
            (Rows{"", "Playing file: song.wav", "First buffer number:  0",
                  "Buffer1: 9000 Buffer2: 9400 Buffersize: 4000", "Next buffer numbers: 1"}));
}

TEST_F(TerminalTest, RunTimeErrorReportFollowsOneEmptyRow) {
  TmuxSession pane(Wavfeed({"missing.wav"}));
  ExpectTerminalAsFound(pane.WaitForEnd(), 5);
  EXPECT_EQ(Top(pane, 7),
            (Rows{"", "Playing file: missing.wav", "First buffer number:  0",
                  "Buffer1: 9000 Buffer2: 9400 Buffersize: 4000", "", "Error 5 at pgm-ctr: 51",
                  "wavfeed: \"missing.wav\" did not exist: it was created empty"}));
  EXPECT_EQ(pane.Cursor(), (PaneCursor{8, 1})) << "the message has a row of its own";
}

// A terminal has no end of input in raw mode: its keys would be taken for the file's bytes.
TEST_F(TerminalTest, ADashWithTheTerminalAsStandardInputIsRefused) {
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{"-"}, {"--", "-"}, {"-o", "null", " -"}}) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    PaneCommand command = Wavfeed(tail);
    // The message is 110 characters long. At 160 columns it stays on one row, which is what
    // Top(pane, 1) compares.
    command.columns = 160;
    TmuxSession pane(command);
    ExpectTerminalAsFound(pane.WaitForEnd(), 2);
    EXPECT_EQ(Top(pane, 1), (Rows{"wavfeed: - reads the file from standard input, which is this "
                                  "terminal: pipe the file in (wavfeed - < song.wav)"}));
  }
}

}  // namespace
}  // namespace wavfeed::testing
