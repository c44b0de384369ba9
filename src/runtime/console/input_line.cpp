/*
 * Takes items off a typed line one call at a time, with line.position carrying the progress
 * between calls.
 */
#include "runtime/console/input_line.h"

#include <algorithm>

namespace wavfeed::runtime {
namespace {

constexpr char QUOTE = '"';
constexpr char COMMA = ',';

bool IsSeparator(char byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

void SkipSeparators(const ByteString& bytes, std::size_t& at) {
  while (at < bytes.size() && IsSeparator(bytes[at])) {
    ++at;
  }
}

// Everything up to stop (not included) or the end; at moves to the stop byte or the end.
ByteString TakeUpTo(const ByteString& bytes, std::size_t& at, char stop) {
  // Without a stop byte find gives npos, which min turns into the line's end.
  const std::size_t end = std::min(bytes.find(stop, at), bytes.size());
  ByteString item = bytes.substr(at, end - at);
  at = end;
  return item;
}

}  // namespace

ByteString TakeTextItem(InputLine& line) {
  const ByteString& bytes = line.bytes;
  std::size_t at = std::min(line.position, bytes.size());
  SkipSeparators(bytes, at);
  ByteString item;
  if (at < bytes.size() && bytes[at] == QUOTE) {
    ++at;
    item = TakeUpTo(bytes, at, QUOTE);
    // With no closing quote, at is already the end and must not pass it.
    if (at < bytes.size()) {
      ++at;
    }
    SkipSeparators(bytes, at);
  } else {
    item = TakeUpTo(bytes, at, COMMA);
  }
  // For "a,b" ,c the quoted item is a,b; at goes from 6 to 7, and the next call returns c.
  if (at < bytes.size() && bytes[at] == COMMA) {
    ++at;
  }
  line.position = at;
  return item;
}

}  // namespace wavfeed::runtime
