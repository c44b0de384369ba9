#pragma once

#include <string>
#include <string_view>

namespace wavfeed::fuzz {

// Throws BrokenInvariant unless bytes, sent to a terminal by the screen's drawing, hold nothing
// but the program's own control sequences (a cursor move inside a screen of rows x columns,
// hide and show the cursor, the default attributes, a row erased, a line feed) and characters that
// show as themselves: well-formed UTF-8 of printable code points, no control code of C0 or C1, no
// DEL, no character that takes no cell or turns the direction of the text around it.
void RequireSafeTerminalOutput(std::string_view bytes, int rows, int columns);

// The same for the stream of lines written when the output is no terminal: no control sequence
// at all, and "\n" as the only control code.
void RequireSafeLineOutput(std::string_view bytes);

// Reads what has been written to an in-memory file since the last call, for checks on the
// output of a sink that writes to a descriptor.
class OutputCapture {
 public:
  OutputCapture();
  int fd() const { return fd_; }
  // Empties the file and starts afresh.
  void Reset();
  std::string TakeNewBytes();

 private:
  int fd_;
  long long readUpTo_ = 0;
};

}  // namespace wavfeed::fuzz
