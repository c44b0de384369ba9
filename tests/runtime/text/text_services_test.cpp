/*
 * Checks two functions on byte strings, Substring and BytesToInt16, against tables of inputs that
 * include the edges of their ranges. A call ends in either a value or a run-time error number, and
 * both are captured so that one comparison covers success and failure.
 */
#include "runtime/text/text_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/ends/run_time_error.h"

namespace wavfeed::runtime {
namespace {

// The result of a call, or the error number it raised, as one comparable value.
struct Outcome {
  std::optional<ByteString> text;
  std::optional<int> errorNumber;
  // Compares both members, so an empty result and an error are never equal.
  bool operator==(const Outcome&) const = default;
};

Outcome Gives(const ByteString& text) { return {text, std::nullopt}; }
Outcome Fails(int errorNumber) { return {std::nullopt, errorNumber}; }

template <typename Call>
Outcome OutcomeOf(Call call) {
  try {
    return Gives(call());
  } catch (const RunTimeError& error) {
    return Fails(error.errorNumber());
  }
}

// GoogleTest finds this by its argument's type and uses it in failure messages. Without a text
// there is an error number, as Gives and Fails fill one each.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  if (outcome.text) {
    *out << "gives \"" << *outcome.text << "\"";
  } else {
    *out << "error " << *outcome.errorNumber;
  }
}

struct SubstringCase {
  ByteString text;
  std::int16_t start;
  std::int16_t length;
  Outcome outcome;
};

TEST(SubstringTest, Cases) {
  // Positions count from 1, and a length past the end is cut. Start and length of 32767 add up to
  // 65534, more than sixteen signed bits hold.
  const SubstringCase cases[] = {
      {"abc", 5, 2, Gives("")},
      {"abc", 2, 5, Gives("bc")},
      {"abc", 0, 2, Fails(5)},
      {"abc", 1, -1, Fails(5)},
      {"abc", -32768, 1, Fails(5)},
      {"abc", 1, 3, Gives("abc")},
      {"abc", 3, 1, Gives("c")},
      {"abc", 4, 1, Gives("")},
      {"abc", 2, 0, Gives("")},
      {"", 1, 2, Gives("")},
      {"abc", 32767, 32767, Gives("")},
      {ByteString("\0\xff\x80", 3), 2, 2, Gives(ByteString("\xff\x80", 2))},
  };
  for (const SubstringCase& c : cases) {
    EXPECT_EQ(OutcomeOf([&] { return Substring(c.text, c.start, c.length); }), c.outcome)
        << "\"" << c.text << "\" from " << c.start << " for " << c.length;
  }
}

struct ConversionCase {
  ByteString bytes;
  std::int16_t position;
  std::optional<std::int16_t> value;  // nothing: error 5
};

TEST(BytesToInt16Test, Cases) {
  // The low byte comes first: position 2 of 01 02 03 gives 0x0302, while position 3 has one byte
  // left and raises.
  const ConversionCase cases[] = {
      {ByteString("\x00\x80", 2), 1, -32768},
      {"\xff\xff", 1, -1},
      {ByteString("\x02\x00", 2), 1, 2},
      {ByteString("\x10\x00\xff", 3), 1, 16},
      {"\xff\x7f", 1, 32767},
      {ByteString("\x01\x02\x03", 3), 2, 0x0302},
      {"\x01", 1, std::nullopt},
      {"", 1, std::nullopt},
      {ByteString("\x01\x02\x03", 3), 3, std::nullopt},
      {"\x01\x02", 0, std::nullopt},
      {"\x01\x02", -1, std::nullopt},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes at " << c.position);
    std::optional<std::int16_t> value;
    std::optional<int> errorNumber;
    try {
      value = BytesToInt16(c.bytes, c.position);
    } catch (const RunTimeError& error) {
      errorNumber = error.errorNumber();
    }
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(errorNumber, c.value ? std::nullopt : std::optional<int>(5));
  }
}

}  // namespace
}  // namespace wavfeed::runtime
