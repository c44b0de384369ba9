#pragma once

#include <optional>

namespace wavfeed::host::terminal {

// A text screen's size in cells. The console holds each in 8 bits: 1 to 255.
struct TerminalSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const TerminalSize&) const = default;
};

inline constexpr int SIZE_LIMIT_CELLS = 255;

// The size a terminal reports, each dimension kept within 1..255; a dimension it reports as 0
// (a terminal that does not know its size) is taken as 80 columns or 25 rows.
TerminalSize FitTerminalSize(int reportedColumns, int reportedRows);

// The size of the terminal open on fd, or nothing when fd is not a terminal.
std::optional<TerminalSize> ReadTerminalSize(int fd);

}  // namespace wavfeed::host::terminal
