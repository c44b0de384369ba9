#pragma once

#include <string_view>

namespace wavfeed::host::terminal {

// Sends one frame of output to fd with one write, continuing only where the system took part
// of it (a full terminal or pipe buffer, an interrupted call, a descriptor the program found
// non-blocking). A descriptor that fails otherwise (a terminal hung up, a closed pipe) takes
// nothing more of the frame; the program goes on without its screen.
void WriteFrame(int fd, std::string_view frame);

}  // namespace wavfeed::host::terminal
