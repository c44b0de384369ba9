/*
 * Feeds scripted keys to the console's prompted line input and compares the bytes it stores with
 * the rows and cursor the screen is left with. A test either builds a LineInputRun, or sets up a
 * TestConsole itself where it needs a callback during the wait, another prompt or earlier output.
 * The whole input happens inside one call that takes the steps in order; the script answers Enter
 * once it runs out, so the call returns and the results are read afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/screen_console.h"
#include "screen_test_support.h"
#include "support/typed_line.h"

namespace wavfeed::runtime {
namespace {

using Picture = std::vector<std::string>;
using Steps = std::deque<ScriptedKeys::Step>;

// 24 cells wide, so 56 columns are left in an 80-column row; the name lengths below are built on
// that.
const ByteString PROMPT = "Please enter file name: ";

Steps Then(Steps steps, const Steps& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// Runs the prompted line input on an 80x25 screen from start with the keys given (Enter
// follows them).
struct LineInputRun {
  // The console is made first and the input runs to its end here, so a test only looks at results.
  explicit LineInputRun(Steps keys, CursorPosition start = {1, 1}, TerminalSize size = {80, 25})
      : console(size, start, std::move(keys)) {
    console.console->PromptedLineInput(PROMPT);
  }
  const ByteString& line() const { return TypedLineOf(*console.console).bytes; }
  const TextScreen& screen() const { return console.screen(); }

  TestConsole console;
};

TEST(LineEditorTest, TypedKeysAreStoredAndShownUntilEnter) {
  LineInputRun run(TypedText("song.wav"));
  EXPECT_EQ(run.line(), "song.wav");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "song.wav");
  EXPECT_EQ(CursorOf(run.screen()), (CursorPosition{2, 1}));
  EXPECT_FALSE(run.screen().cursorVisible());
}

TEST(LineEditorTest, TheTextCursorShowsOnlyWhileKeysAreAwaited) {
  std::vector<bool> shownDuringWaits;
  const TextScreen* screen = nullptr;
  // The screen exists only once the console is made, so the callback reaches it through a pointer
  // that is set before any key is asked for.
  const auto record = [&] { shownDuringWaits.push_back(screen->cursorVisible()); };
  TestConsole console({80, 25}, {1, 1}, {{Typed("a"), record}, {ENTER, record}});
  screen = &console.screen();
  EXPECT_FALSE(screen->cursorVisible());
  console.console->PromptedLineInput(PROMPT);
  EXPECT_EQ(shownDuringWaits, (std::vector<bool>{true, true}));
  EXPECT_FALSE(screen->cursorVisible());
}

TEST(LineEditorTest, BackspaceAndLeftArrowEraseTheLastKey) {
  LineInputRun run(Then(TypedText("abcd"), KeysOf({BACKSPACE, LEFT_ARROW})));
  EXPECT_EQ(run.line(), "ab");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "ab");
}

// 24 + 56 = 80 cells put the cursor at the start of row 2, so Backspace has to go back to column
// 80 of row 1.
TEST(LineEditorTest, BackspaceCrossesTheRowStart) {
  const std::string name(56, 'n');  // prompt and name fill the row to its last column
  LineInputRun run(Then(TypedText(name), Then(KeysOf({BACKSPACE}), TypedText("z"))));
  EXPECT_EQ(run.line(), name.substr(0, 55) + "z");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + name.substr(0, 55) + "z");
  EXPECT_EQ(Rows(run.screen())[1], "");
}

// 24 + 100 cells reach into row 2, so Esc has to erase back across the wrap.
TEST(LineEditorTest, EscErasesTheWholeLine) {
  LineInputRun run(Then(TypedText(std::string(100, 'e')), Then(KeysOf({ESC}), TypedText("ok"))));
  EXPECT_EQ(run.line(), "ok");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "ok");
  EXPECT_EQ(Rows(run.screen())[1], "");
}

TEST(LineEditorTest, ErasingKeysOnAnEmptyLineDoesNothing) {
  LineInputRun run(KeysOf({BACKSPACE, ESC, LEFT_ARROW}));
  EXPECT_EQ(run.line(), "");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT);
}

TEST(LineEditorTest, NothingIsErasedFromTheTopLeftCell) {
  // Ten columns, two rows: "P:" and 28 keys take three rows, so the first row scrolls off;
  // twenty erasures bring the cursor to the top-left cell, where erasing stops.
  Steps keys = TypedText("abcdefghijklmnopqrstuvwxyz01");
  // Two more than the twenty cells on screen: the extra ones, and the Esc after them, must leave
  // the "abcdefgh" that scrolled off in the line.
  for (int i = 0; i < 22; ++i) {
    keys.push_back({BACKSPACE, {}});
  }
  keys.push_back({ESC, {}});
  TestConsole console({10, 2}, {1, 1}, Then(keys, TypedText("Z")));
  console.console->PromptedLineInput("P:");
  EXPECT_EQ(TypedLineOf(*console.console).bytes, "abcdefghZ");
  EXPECT_EQ(Rows(console.screen()), (Picture{"Z", ""}));
}

// The line holds 255 bytes: 45 of the 300 keys are dropped, Backspace leaves 254, "b" fills the
// line again and "c" is dropped.
TEST(LineEditorTest, AFullLineTakesNoMoreKeysButStillErasesAndEnds) {
  LineInputRun run(
      Then(TypedText(std::string(300, 'a')), Then(KeysOf({BACKSPACE}), TypedText("bc"))));
  EXPECT_EQ(run.line(), std::string(254, 'a') + "b");
  const Picture rows = Rows(run.screen());
  EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], PROMPT + run.line());
}

// The two bytes of "é" would make 256, so neither is stored, while the single byte of "b" still
// fits.
TEST(LineEditorTest, ACharacterThatWouldOverfillTheLineIsIgnoredWhole) {
  LineInputRun run(Then(TypedText(std::string(254, 'a')), KeysOf({Typed("é"), Typed("b")})));
  EXPECT_EQ(run.line(), std::string(254, 'a') + "b");
}

TEST(LineEditorTest, KeysWithoutACharacterStoreAZeroByteShownAsABlank) {
  LineInputRun run(KeysOf({Typed("a"), OTHER_KEY, Typed("b"), Typed("\x03")}));
  // The length is given because the zero byte would otherwise end the literal.
  EXPECT_EQ(run.line(), ByteString("a\0b\x03", 4));
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "a b♥");
}

TEST(LineEditorTest, AByteOfAStreamIsStoredWhateverItsCode) {
  // With the last member set, the Esc code is stored like any other byte; the plain ESC key would
  // have erased the "a".
  const host::terminal::Key streamEsc{"\x1b", false, true};
  LineInputRun run(KeysOf({Typed("a"), streamEsc, Typed("b")}));
  // Split in two because a hex escape would take the following "b" as another digit.
  EXPECT_EQ(run.line(),
            "a\x1b"
            "b");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "a←b");
}

TEST(LineEditorTest, AUtf8CharacterIsOneKeyOneGlyphAndErasedWhole) {
  LineInputRun run(KeysOf({Typed("J"), Typed("ó"), Typed("g"), Typed("a"), BACKSPACE, BACKSPACE,
                           BACKSPACE, Typed("ö")}));
  EXPECT_EQ(run.line(), "Jö");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "Jö");
}

// These three bytes show as three symbols, yet the second Backspace removes them all, from the
// line and from the screen.
TEST(LineEditorTest, ACharacterShownAsSeveralSymbolsIsErasedWhole) {
  LineInputRun run(KeysOf({Typed("a"), Typed("\xe2\x80\x8b"), Typed("b"), BACKSPACE, BACKSPACE}));
  EXPECT_EQ(run.line(), "a");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + "a");
}

// The wide character needs two cells and only column 80 is free, so it goes to row 2. Erasing it
// must return to column 80, where "x" then lands, and not to the start of row 2.
TEST(LineEditorTest, AWideCharacterAtTheRowEndWrapsAndErasesBackToIt) {
  const std::string name(55, 'n');  // the cursor ends in the last column
  LineInputRun run(Then(TypedText(name), KeysOf({Typed("日"), BACKSPACE, Typed("x")})));
  EXPECT_EQ(run.line(), name + "x");
  EXPECT_EQ(Rows(run.screen())[0], PROMPT + name + "x");
  EXPECT_EQ(Rows(run.screen())[1], "");
}

TEST(LineEditorTest, ThePromptIsWrittenWhereTheCursorStands) {
  TestConsole console({80, 25}, {1, 1}, TypedText("x"));
  console.console->PrintText("abc");
  console.console->PromptedLineInput("");
  EXPECT_EQ(Rows(console.screen())[0], "abcx");
}

// The text wraps after 24 + 56 cells and scrolls once, and Enter scrolls again, so the prompt ends
// two rows above the bottom.
TEST(LineEditorTest, TypingOnTheBottomRowScrollsTheScreen) {
  LineInputRun run(TypedText(std::string(60, 'w')), {25, 1});
  const Picture rows = Rows(run.screen());
  EXPECT_EQ(rows[22], PROMPT + std::string(56, 'w'));
  EXPECT_EQ(rows[23], std::string(4, 'w'));
  EXPECT_EQ(rows[24], "");
}

}  // namespace
}  // namespace wavfeed::runtime
