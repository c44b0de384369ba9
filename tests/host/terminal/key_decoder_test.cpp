/*
 * Checks how the key at the start of a byte string is decoded, once for terminals and once for
 * plain streams. Each case gives the bytes and whether more may follow, and expects the number of
 * bytes used and the key. A count of 0 means the bytes are an unfinished beginning, so the caller
 * has to come back with more or say that nothing follows. The terminal decoder understands escape
 * sequences; the stream decoder takes ESC as an ordinary character.
 */
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace wavfeed::host::terminal {
namespace {

// Built by count because a "\0" literal would convert to an empty string. It is the character of
// keys that have none, such as the arrows.
const std::string NONE(1, '\0');

struct DecoderCase {
  std::string bytes;
  bool moreMayFollow;
  std::size_t byteCount;  // 0: waits for more
  Key key;
};

// Escapes the control bytes so that a failing case can be read in the test output.
void PrintTo(const DecoderCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.bytes) << (c.moreMayFollow ? " (more may follow)" : " (quiet)");
}

class TerminalKeyTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(TerminalKeyTest, DecodesTheKeyAtTheStart) {
  const DecodedKey decoded = DecodeTerminalKey(GetParam().bytes, GetParam().moreMayFollow);
  EXPECT_EQ(decoded.byteCount, GetParam().byteCount);
  EXPECT_FALSE(decoded.cursorReport);
  // While the decoder waits there is no key yet, so the key is compared only when bytes were used.
  if (GetParam().byteCount > 0) {
    EXPECT_EQ(decoded.key, GetParam().key);
  }
}

TEST(TerminalKeyReportTest, ALateCursorReportIsNoKey) {
  // The report is ESC, [, 24, ;, 1 and R, which makes 7 bytes; the x after it is left for the next
  // call.
  const DecodedKey report = DecodeTerminalKey("\x1b[24;1Rx", true);
  EXPECT_EQ(report.byteCount, 7u);
  EXPECT_TRUE(report.cursorReport);
  // With one parameter it is a key (as F3 with a modifier is on some terminals).
  EXPECT_FALSE(DecodeTerminalKey("\x1b[1R", true).cursorReport);
}

const Key ENTER{"\r", false};
const Key BACKSPACE{"\b", false};
const Key ESC{"\x1b", false};
const Key LEFT{NONE, true};
const Key WITHOUT{NONE, false};

// A count below the input length shows where the next key begins. ESC [ followed by \x01 uses 2
// bytes, since \x01 cannot belong to the sequence and stays as a key of its own. ESC [ with forty
// digits is 42 bytes long, yet 32 are used even though more may follow, so an endless sequence
// cannot hold up the input. In "\xc3(" the bracket cannot continue the character, so \xc3 is given
// alone without waiting.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalKeyTest,
    testing::Values(
        DecoderCase{"\r", true, 1, ENTER}, DecoderCase{"\n", true, 1, ENTER},
        DecoderCase{"\x7f", true, 1, BACKSPACE}, DecoderCase{"\b", true, 1, BACKSPACE},
        DecoderCase{"a", true, 1, {"a", false}}, DecoderCase{"\t", true, 1, {"\t", false}},
        DecoderCase{"\x03", true, 1, {"\x03", false}},
        DecoderCase{std::string(1, '\0'), true, 1, WITHOUT},
        // A lone Esc is told from a sequence only once nothing more comes.
        DecoderCase{"\x1b", true, 0, {}}, DecoderCase{"\x1b", false, 1, ESC},
        DecoderCase{"\x1b\x1b[D", true, 1, ESC},
        // The Left arrow in its three forms; with a modifier it is another key.
        DecoderCase{"\x1b[D", true, 3, LEFT}, DecoderCase{"\x1bOD", true, 3, LEFT},
        DecoderCase{"\x1b[1D", true, 4, LEFT}, DecoderCase{"\x1b[1;5D", true, 6, WITHOUT},
        DecoderCase{"\x1b[1;2D", true, 6, WITHOUT},
        // Other cursor, editing and function keys.
        DecoderCase{"\x1b[A", true, 3, WITHOUT}, DecoderCase{"\x1b[C", true, 3, WITHOUT},
        DecoderCase{"\x1bOB", true, 3, WITHOUT}, DecoderCase{"\x1b[H", true, 3, WITHOUT},
        DecoderCase{"\x1b[F", true, 3, WITHOUT}, DecoderCase{"\x1b[2~", true, 4, WITHOUT},
        DecoderCase{"\x1b[3~x", true, 4, WITHOUT}, DecoderCase{"\x1b[6~", true, 4, WITHOUT},
        DecoderCase{"\x1bOP", true, 3, WITHOUT}, DecoderCase{"\x1b[15~", true, 5, WITHOUT},
        DecoderCase{"\x1b[24;2~", true, 7, WITHOUT}, DecoderCase{"\x1b[[A", true, 4, WITHOUT},
        // A sequence still arriving waits; cut short it is one key without a character.
        DecoderCase{"\x1b[", true, 0, {}}, DecoderCase{"\x1b[1;", true, 0, {}},
        DecoderCase{"\x1b[", false, 2, WITHOUT}, DecoderCase{"\x1bO", false, 2, WITHOUT},
        DecoderCase{"\x1b[1;", false, 4, WITHOUT}, DecoderCase{"\x1b[\x01", true, 2, WITHOUT},
        DecoderCase{"\x1b[" + std::string(40, '1'), true, 32, WITHOUT},
        // Alt combinations.
        DecoderCase{"\x1bx", true, 2, WITHOUT}, DecoderCase{"\x1b\x7f", true, 2, WITHOUT},
        DecoderCase{"\x1b\xc3\xa9", true, 3, WITHOUT}, DecoderCase{"\x1b\xc3", true, 0, {}},
        // UTF-8 characters are one key; bytes outside a well-formed sequence are keys alone.
        DecoderCase{"é", true, 2, {"é", false}}, DecoderCase{"日本", true, 3, {"日", false}},
        DecoderCase{"\xc3", true, 0, {}}, DecoderCase{"\xc3", false, 1, {"\xc3", false}},
        DecoderCase{"\xc3(", true, 1, {"\xc3", false}},
        DecoderCase{"\xe9t\xe9", true, 1, {"\xe9", false}},
        DecoderCase{"\x80", true, 1, {"\x80", false}}));

// Uses the same case type as the terminal tests but has its own suite, because the same bytes can
// give other keys here.
class StreamKeyTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(StreamKeyTest, DecodesTheKeyAtTheStart) {
  const DecodedKey decoded = DecodeStreamKey(GetParam().bytes, GetParam().moreMayFollow);
  EXPECT_EQ(decoded.byteCount, GetParam().byteCount);
  if (GetParam().byteCount > 0) {
    EXPECT_EQ(decoded.key, GetParam().key);
  }
}

// ESC [ D gives just its ESC, one byte, where a terminal would give the Left arrow. The third
// member of Key is set for these characters, while Enter and Backspace equal the terminal's keys.
// An unfinished UTF-8 character still waits while more may follow.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StreamKeyTest,
    testing::Values(DecoderCase{"\n", true, 1, ENTER}, DecoderCase{"\r\n", true, 1, ENTER},
                    DecoderCase{"\b", true, 1, BACKSPACE}, DecoderCase{"\x7f", true, 1, BACKSPACE},
                    DecoderCase{"\x1b[D", true, 1, {"\x1b", false, true}},
                    DecoderCase{"\x03", true, 1, {"\x03", false, true}},
                    DecoderCase{"ö", true, 2, {"ö", false, true}}, DecoderCase{"\xc3", true, 0, {}},
                    DecoderCase{"\xc3", false, 1, {"\xc3", false, true}},
                    DecoderCase{"\xff", true, 1, {"\xff", false, true}}));

}  // namespace
}  // namespace wavfeed::host::terminal
