#pragma once

#include <optional>

namespace wavfeed::host::terminal {

// A text screen's size in cells.
struct TerminalSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const TerminalSize&) const = default;
};

// The most columns or rows the console takes from a terminal: far beyond any screen a person
// reads (a 4K display in a small font is some 600 columns by 200 rows), and a bound on what a
// terminal reporting nonsense costs: the console keeps about 40 bytes for each cell, some 40 MB
// for a screen of 1024 by 1024.
inline constexpr int SIZE_LIMIT_CELLS = 1024;

// The size a terminal reports, each dimension kept within 1..SIZE_LIMIT_CELLS; a dimension it
// reports as 0 (a terminal that does not know its size) is taken as 80 columns or 25 rows.
TerminalSize FitTerminalSize(int reportedColumns, int reportedRows);

// The size of the terminal open on fd, or nothing when fd is not a terminal.
std::optional<TerminalSize> ReadTerminalSize(int fd);

}  // namespace wavfeed::host::terminal
