#pragma once

#include <string>
#include <string_view>

namespace wavfeed::host::terminal {

// The only control sequences the program sends to a terminal. Everything else it sends is
// printable text.
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
inline constexpr std::string_view DEFAULT_ATTRIBUTES = "\x1b[0m";
inline constexpr std::string_view ASK_CURSOR_POSITION = "\x1b[6n";
// On the bottom row a line feed scrolls, and the row that leaves the top goes to the
// terminal's scrollback, as the user expects of a console program.
inline constexpr std::string_view LINE_FEED = "\n";

// Moves the terminal's cursor to row and column, both counted from 1.
void AppendCursorTo(std::string& frame, int row, int column);

}  // namespace wavfeed::host::terminal
