// TakeTextItem on arbitrary typed lines, taken item after item to the line's end, against the
// rules worked out here on their own: separators skipped, a quoted item to the next quote, any
// other item to the first comma, a comma behind the item consumed.

#include <algorithm>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "runtime/console/input_line.h"

namespace wavfeed::fuzz {
namespace {

bool IsSeparator(char byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

struct Taken {
  std::string item;
  std::size_t position;
};

Taken ExpectedItem(const std::string& line, std::size_t position) {
  std::size_t at = position;
  while (at < line.size() && IsSeparator(line[at])) {
    ++at;
  }
  std::string item;
  if (at < line.size() && line[at] == '"') {
    const std::size_t closing = line.find('"', at + 1);
    item = line.substr(at + 1, closing == std::string::npos ? std::string::npos : closing - at - 1);
    at = closing == std::string::npos ? line.size() : closing + 1;
    while (at < line.size() && IsSeparator(line[at])) {
      ++at;
    }
  } else {
    const std::size_t comma = std::min(line.find(',', at), line.size());
    item = line.substr(at, comma - at);
    at = comma;
  }
  if (at < line.size() && line[at] == ',') {
    ++at;
  }
  return {item, at};
}

}  // namespace

void CheckTextItem(std::string_view input) {
  runtime::InputLine line{std::string(input.substr(0, runtime::INPUT_LINE_MAX)), 0};
  const std::string typed = line.bytes;
  while (true) {
    const std::size_t before = line.position;
    const Taken expected = ExpectedItem(typed, before);
    const std::string item = runtime::TakeTextItem(line);
    Require(line.bytes == typed, "taking items leaves the typed line as it was");
    Require(item == expected.item, "the item is the one the rules give");
    Require(line.position == expected.position,
            "the position moves past what was consumed, no further");
    if (before == typed.size()) {
      Require(item.empty() && line.position == before, "at the line's end the item is empty");
      return;
    }
    Require(line.position > before,
            "every item consumes something, so the line is read to its end");
  }
}

}  // namespace wavfeed::fuzz
