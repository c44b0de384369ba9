/*
 * Checks the plain-text form of console output, where rows go out as lines without escape
 * sequences, by comparing the exact bytes with an expected transcript. Each test drives a real
 * console with scripted keys and a capture in place of the output descriptor. Some look only at
 * the whole transcript, others also at what had gone out by each key wait, because a row that was
 * already sent cannot be taken back and has to be sent again when it changes. Reading the capture
 * empties it, so a helper that reads midway has to add the pieces up itself.
 */
#include "runtime/console/line_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sink_test_support.h"

namespace wavfeed::runtime {
namespace {

using host::terminal::Key;

// The whole transcript of a console on a stream of lines, after what run does with it.
template <typename Run>
std::string TranscriptOf(Run run, std::deque<ScriptedKeys::Step> keys = {}) {
  WriteCapture capture;
  auto console = ConsoleInto<LineStream>(capture, {80, 25}, {1, 1}, std::move(keys));
  run(*console);
  console->Restore();
  // No expected transcript contains this text, so each test that uses this helper also checks that
  // nothing is written after Restore.
  console->WriteAtCursor("after the end");
  return capture.All();
}

// The script holds no Enter; once it runs out, ScriptedKeys supplies one. That Enter ends the
// prompt's row and the LineEnd after it ends an empty row, hence the two line ends. The last row
// is still open at Restore and goes out without one.
TEST(LineStreamTest, ThePromptTheTypedLineAndTheReportLines) {
  const std::string transcript = TranscriptOf(
      [](Console& console) {
        console.PromptedLineInput("Please enter file name: ");
        console.LineEnd();
        console.PrintText("Playing file: ");
        console.PrintText(console.TakeTextItem());
        console.LineEnd();
        console.PrintText("Next buffer numbers: ");
        console.PrintText("1");
        console.PrintText("2");
      },
      TypedText("song.wav"));
  EXPECT_EQ(transcript,
            "Please enter file name: song.wav\n\nPlaying file: song.wav\nNext buffer numbers: 12");
}

TEST(LineStreamTest, EachWrapEndsALine) {
  // 170 cells are two full rows of 80 and a rest of 10; only the full rows get a line end.
  EXPECT_EQ(TranscriptOf([](Console& console) { console.WriteAtCursor(std::string(170, 'w')); }),
            std::string(80, 'w') + "\n" + std::string(80, 'w') + "\n" + std::string(10, 'w'));
}

// The first write fills rows 1 to 24 and the second fills row 25, where the scroll is held until
// more output comes. The bottom row has its line end from the wrap already, so Restore must not
// add a 26th.
TEST(LineStreamTest, AFullRowEndsWithItsWrapAndTheHeldScrollAddsNothing) {
  EXPECT_EQ(TranscriptOf([](Console& console) {
              console.WriteAtCursor(std::string(24 * 80, 'r'));
              console.WriteAtCursor(std::string(80, 'b'));
            }),
            [] {
              std::string lines;
              for (int row = 0; row < 24; ++row) {
                lines += std::string(80, 'r') + "\n";
              }
              return lines + std::string(80, 'b') + "\n";
            }());
}

TEST(LineStreamTest, TheRunTimeErrorReportEndsWithoutALineEnd) {
  EXPECT_EQ(TranscriptOf([](Console& console) {
              console.PrintText("Playing file: x");
              console.LineEnd();
              console.LineEnd();
              console.WriteAtCursor("Error 5 at pgm-ctr: 3");
            }),
            "Playing file: x\n\nError 5 at pgm-ctr: 3");
}

// Control bytes come out as visible glyphs, so the text cannot clear a screen or break a line. The
// byte c3 followed by 28 is not valid UTF-8 and shows as a glyph of its own, while the valid
// sequences after it pass through unchanged.
TEST(LineStreamTest, BytesShowAsTheirGlyphsWithoutEscapeSequences) {
  EXPECT_EQ(TranscriptOf(
                [](Console& console) { console.PrintText("a\tb\x1b[2J\r\n\xc3\x28 Jóga 日本"); }),
            "a○b←[2J♪◙├( Jóga 日本");
}

// The prompt takes 24 cells and the name 56, so the 80th cell wraps and sends the row. Backspace
// steps back over the row start and erases the last n; the z then fills the row a second time, and
// the whole row is sent again. The final line end comes from Enter on the empty second row.
TEST(LineStreamTest, ARowLeftAgainAfterABackspaceAcrossItsStartGoesOutAgain) {
  const std::string name(56, 'n');
  std::deque<ScriptedKeys::Step> keys = TypedText(name);
  keys.push_back({BACKSPACE, {}});
  keys.push_back({Typed("z"), {}});
  EXPECT_EQ(
      TranscriptOf(
          [](Console& console) { console.PromptedLineInput("P: " + std::string(21, '.')); }, keys),
      "P: " + std::string(21, '.') + name + "\n" + "P: " + std::string(21, '.') +
          name.substr(0, 55) + "z\n\n");
}

// What the stream has sent by the time of each key wait (before the key is taken), and the
// whole transcript.
struct KeyWaits {
  std::vector<std::string> sentAtEachWait;
  std::string transcript;
};

KeyWaits KeyWaitsOf(const ByteString& prompt, std::vector<Key> keys) {
  WriteCapture capture;
  KeyWaits waits;
  std::string sent;
  std::deque<ScriptedKeys::Step> steps;
  for (Key& key : keys) {
    // The step runs before its key is handed out, so it sees the output caused by the keys before
    // it. All() drains the capture, which is why sent accumulates and each entry holds everything
    // since the start.
    steps.push_back({std::move(key), [&] {
                       sent += capture.All();
                       waits.sentAtEachWait.push_back(sent);
                     }});
  }
  auto console = ConsoleInto<LineStream>(capture, {80, 25}, {1, 1}, std::move(steps));
  console->PromptedLineInput(prompt);
  console->PrintText("after");
  console->Restore();
  waits.transcript = sent + capture.All();
  return waits;
}

// Three keys give three waits, the last one being the wait for Enter. Each wait adds only the new
// cell, not the whole row.
TEST(LineStreamTest, ThePromptAndTheTypedTextGoOutAtEachKeyWaitAndTheLineEndsOnce) {
  const KeyWaits waits = KeyWaitsOf("Name: ", {Typed("a"), Typed("b"), ENTER});
  EXPECT_EQ(waits.sentAtEachWait, (std::vector<std::string>{"Name: ", "Name: a", "Name: ab"}));
  EXPECT_EQ(waits.transcript, "Name: ab\nafter");
}

// The two erasures send nothing, so the waits after them still show "> ab". The c differs from the
// a already sent, so the old line is ended and the row starts afresh as "> c"; the d then simply
// extends it.
TEST(LineStreamTest, AfterAnErasureTheRowGoesOutAgainOnceSomethingNewShows) {
  const KeyWaits waits = KeyWaitsOf(
      "> ", {Typed("a"), Typed("b"), BACKSPACE, BACKSPACE, Typed("c"), Typed("d"), ENTER});
  EXPECT_EQ(waits.sentAtEachWait, (std::vector<std::string>{"> ", "> a", "> ab", "> ab", "> ab",
                                                            "> ab\n> c", "> ab\n> cd"}));
  EXPECT_EQ(waits.transcript, "> ab\n> cd\nafter");
}

// When Enter comes, the row reads "> ab" again, exactly as sent, so only its line end is missing.
TEST(LineStreamTest, ARowErasedBackToWhatWentOutAddsNothing) {
  const KeyWaits waits = KeyWaitsOf("> ", {Typed("a"), Typed("b"), BACKSPACE, Typed("b"), ENTER});
  EXPECT_EQ(waits.transcript, "> ab\nafter");
}

// What went out at a key wait stays; the row goes out again, without the erased cells at its
// end, when it is left.
TEST(LineStreamTest, ErasedCellsAtARowEndAreNotWritten) {
  EXPECT_EQ(TranscriptOf([](Console& console) { console.PromptedLineInput("> "); },
                         [] {
                           // No Enter is scripted here either; the one supplied after the second
                           // backspace leaves the row.
                           std::deque<ScriptedKeys::Step> keys = TypedText("abc");
                           keys.push_back({BACKSPACE, {}});
                           keys.push_back({BACKSPACE, {}});
                           return keys;
                         }()),
            "> abc\n> a\n");
}

}  // namespace
}  // namespace wavfeed::runtime
