/*
 * Finds the terminal's cursor report among incoming bytes and keeps the remaining bytes as typed
 * input. QueryCursorPosition sends the question, then gathers bytes until FindCursorReport sees a
 * whole report or the wait ends. FindCursorReport tries each start in turn, and ReportAt accepts
 * only the full form with both numbers.
 */
#include "host/terminal/cursor_report.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/terminal/escape_sequences.h"
#include "host/terminal/frame_output.h"

namespace wavfeed::host::terminal {
namespace {

using Clock = std::chrono::steady_clock;

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Reads the digits at bytes[at...] as a number; at moves past them. Nothing when there are
// none or the number is beyond any screen.
std::optional<int> ReadNumber(std::string_view bytes, std::size_t& at) {
  const std::size_t first = at;
  int value = 0;
  while (at < bytes.size() && IsDigit(bytes[at])) {
    value = value * 10 + (bytes[at] - '0');
    // Checking after each digit keeps value from overflowing: it is at most 9999 before a step, so
    // at most 99999 after it.
    if (value > 9999) {
      return std::nullopt;
    }
    ++at;
  }
  if (at == first) {
    return std::nullopt;
  }
  return value;
}

// The report's length when one starts at bytes[start], else 0.
std::size_t ReportAt(std::string_view bytes, std::size_t start, CursorPosition& position) {
  if (bytes.substr(start, 2) != "\x1b[") {
    return 0;
  }
  std::size_t at = start + 2;
  const auto row = ReadNumber(bytes, at);
  if (!row || at >= bytes.size() || bytes[at] != ';') {
    return 0;
  }
  ++at;
  const auto column = ReadNumber(bytes, at);
  if (!column || at >= bytes.size() || bytes[at] != 'R') {
    return 0;
  }
  position = {*row, *column};
  // For ESC [ 24;80R at start 0, at stands on the R at index 7, so the length is 8.
  return at + 1 - start;
}

}  // namespace

CursorReport FindCursorReport(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size(); ++start) {
    CursorPosition position;
    if (const std::size_t length = ReportAt(bytes, start, position)) {
      // Bytes on both sides of the report are joined, so "a", a report and "b" leave "ab".
      std::string other(bytes.substr(0, start));
      other += bytes.substr(start + length);
      return {position, other};
    }
  }
  return {std::nullopt, std::string(bytes)};
}

CursorReport QueryCursorPosition(int readFd, int writeFd, std::chrono::milliseconds wait) {
  WriteFrame(writeFd, ASK_CURSOR_POSITION);
  const auto deadline = Clock::now() + wait;
  std::string bytes;
  for (;;) {
    // The time left is worked out anew each round, so interrupted calls and stray keys cannot
    // stretch the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    pollfd ready{readFd, POLLIN, 0};
    const int events = poll(&ready, 1, static_cast<int>(left.count()));
    if (events < 0 && errno == EINTR) {
      continue;
    }
    if (events <= 0) {
      break;
    }
    char chunk[64];
    const ssize_t count = read(readFd, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
    // All bytes so far are searched again, since a report may arrive split over several reads.
    CursorReport report = FindCursorReport(bytes);
    if (report.position) {
      return report;
    }
  }
  return {std::nullopt, bytes};
}

}  // namespace wavfeed::host::terminal
