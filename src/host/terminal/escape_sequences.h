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
// Blanks the cursor's row in the current attributes; for drawing the screen again whole, row by
// row. Erasing the whole display at once (ESC [ 2 J) is not used: tmux, and terminals that
// follow it, first push the display into the scrollback, which would leave a copy of the screen
// there at every redraw.
inline constexpr std::string_view ERASE_ROW = "\x1b[2K";
// On the bottom row a line feed scrolls, and the row that leaves the top goes to the
// terminal's scrollback, as the user expects of a console program.
inline constexpr std::string_view LINE_FEED = "\n";

// Moves the terminal's cursor to row and column, both counted from 1.
void AppendCursorTo(std::string& frame, int row, int column);

// Whether a terminal of the type termName (the TERM variable, nullptr when it is not set) takes
// the sequences above: not when TERM is unset, empty or "dumb", which is how a terminal (or an
// editor's shell buffer, a serial console) says it takes none.
bool TakesEscapeSequences(const char* termName);

}  // namespace wavfeed::host::terminal
