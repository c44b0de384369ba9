#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console/screen_console.h"
#include "screen_test_support.h"

namespace wavfeed::runtime {

// Receives what a sink writes, one write at a time: each write arrives as one packet.
class WriteCapture {
 public:
  WriteCapture() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, ends) != 0) {
      throw std::runtime_error("socketpair failed");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
  }
  ~WriteCapture() {
    close(readEnd_);
    close(writeEnd_);
  }
  WriteCapture(const WriteCapture&) = delete;
  WriteCapture& operator=(const WriteCapture&) = delete;

  int writeEnd() const { return writeEnd_; }

  // Every write since the last call, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    std::string packet(1 << 16, '\0');
    for (;;) {
      const ssize_t count = recv(readEnd_, packet.data(), packet.size(), 0);
      if (count < 0) {
        return writes;
      }
      writes.emplace_back(packet.data(), static_cast<std::size_t>(count));
    }
  }

  // Everything written since the last call.
  std::string All() const {
    std::string all;
    for (const std::string& write : Writes()) {
      all += write;
    }
    return all;
  }

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

// A console that draws into a capture, with scripted keys.
template <typename Sink>
std::unique_ptr<ScreenConsole> ConsoleInto(const WriteCapture& capture, TerminalSize size,
                                           CursorPosition start,
                                           std::deque<ScriptedKeys::Step> keys = {}) {
  ScreenConsole::Parts parts;
  parts.size = size;
  parts.start = start;
  parts.sink = std::make_unique<Sink>(capture.writeEnd());
  parts.keys = std::make_unique<ScriptedKeys>(std::move(keys));
  return std::make_unique<ScreenConsole>(std::move(parts));
}

}  // namespace wavfeed::runtime
