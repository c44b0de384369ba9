#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wavfeed::host::terminal {

// A cell of the terminal's screen, counted from 1 at the top left.
struct CursorPosition {
  int row = 1;
  int column = 1;
  bool operator==(const CursorPosition&) const = default;
};

// What came back after the program asked the terminal where its cursor is: the position, when
// a whole report came, and every other byte that arrived meanwhile, in order (keys the user
// typed; they belong to the key wait).
struct CursorReport {
  std::optional<CursorPosition> position;
  std::string otherBytes;
};

// Looks for the terminal's report, ESC [ row ; column R, in bytes.
CursorReport FindCursorReport(std::string_view bytes);

// Asks the terminal on writeFd for its cursor position and reads the answer from readFd, the
// same terminal, which must deliver bytes as they come and not echo them. A terminal that does
// not answer within wait gives no position.
CursorReport QueryCursorPosition(int readFd, int writeFd, std::chrono::milliseconds wait);

}  // namespace wavfeed::host::terminal
