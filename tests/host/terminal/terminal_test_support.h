/*
 * Gives tests a pseudo-terminal and a way to compare terminal modes. A test can hand programFd()
 * to the code it runs, play the user with Type and collect the screen's bytes with
 * ReadFromProgram, both through the other descriptor. ModesOf taken before and after a run,
 * compared by SameModes, tells whether the modes were put back.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wavfeed::host::terminal {

// A pseudo-terminal: the program's side is a real terminal device, the other side plays the
// terminal (what the user types, what the screen receives).
class Pty {
 public:
  Pty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&terminalFd_, &programFd_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
  }
  ~Pty() {
    close(programFd_);
    close(terminalFd_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int programFd() const { return programFd_; }
  int terminalFd() const { return terminalFd_; }

  // Without this the device echoes what is typed, holds it until a line end and turns \n from the
  // program into \r\n; raw mode passes the bytes unchanged both ways.
  void EnterRawMode() const {
    termios modes{};
    tcgetattr(programFd_, &modes);
    cfmakeraw(&modes);
    tcsetattr(programFd_, TCSANOW, &modes);
  }

  void Type(std::string_view bytes) const {
    if (write(terminalFd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("typing failed");
    }
  }

  // What the program wrote, until byteCount bytes came or limit passed.
  std::string ReadFromProgram(std::size_t byteCount, std::chrono::milliseconds limit) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < byteCount) {
      // The wait shrinks with each turn, so limit bounds the whole call. Less than a millisecond
      // left becomes 0 and ends the loop, and a negative wait, with which poll would block without
      // end, never reaches it.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{terminalFd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char chunk[256];
      const ssize_t count =
          read(terminalFd_, chunk, std::min(sizeof chunk, byteCount - bytes.size()));
      if (count <= 0) {
        break;
      }
      bytes.append(chunk, static_cast<std::size_t>(count));
    }
    return bytes;
  }

 private:
  int terminalFd_ = -1;
  int programFd_ = -1;
};

// c_cc is compared over its full NCCS bytes by explicit length, since a control character may be
// 0.
inline bool SameModes(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::string_view(reinterpret_cast<const char*>(one.c_cc), NCCS) ==
             std::string_view(reinterpret_cast<const char*>(other.c_cc), NCCS) &&
         cfgetispeed(&one) == cfgetispeed(&other) && cfgetospeed(&one) == cfgetospeed(&other);
}

inline termios ModesOf(int fd) {
  termios modes{};
  tcgetattr(fd, &modes);
  return modes;
}

}  // namespace wavfeed::host::terminal
