/*
 * Asks the kernel for a terminal's window size and turns the answer into usable cell counts,
 * correcting columns and rows independently.
 */
#include "host/terminal/terminal_size.h"

#include <sys/ioctl.h>

#include <algorithm>

namespace wavfeed::host::terminal {
namespace {

int FitDimension(int reported, int unknownDefault) {
  if (reported <= 0) {
    return unknownDefault;
  }
  return std::min(reported, SIZE_LIMIT_CELLS);
}

}  // namespace

TerminalSize FitTerminalSize(int reportedColumns, int reportedRows) {
  // The defaults of a fresh TerminalSize are the fallbacks: 0 by 2000 becomes 80 by 1024.
  const TerminalSize unknown;
  return {FitDimension(reportedColumns, unknown.columns), FitDimension(reportedRows, unknown.rows)};
}

std::optional<TerminalSize> ReadTerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) {
    return std::nullopt;
  }
  return FitTerminalSize(size.ws_col, size.ws_row);
}

}  // namespace wavfeed::host::terminal
