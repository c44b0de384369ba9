/*
 * Turns bytes from a descriptor into keys, for a terminal and for a plain stream alike. NextKey
 * decodes what is pending first and waits only when that gives no key; ReadMore then adds bytes
 * for the next try. The two open functions differ in the decoder, the read size and whether a
 * pause can end an unfinished key.
 */
#include "host/terminal/key_source.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/process/break_request.h"
#include "host/terminal/terminal_signals.h"

namespace wavfeed::host::terminal {
namespace {

using Decoder = DecodedKey (*)(std::string_view, bool);

class DescriptorKeys final : public KeySource {
 public:
  DescriptorKeys(int fd, std::string typedAhead, Decoder decode, std::size_t readBytes,
                 bool isTerminal)
      : fd_(fd),
        pending_(std::move(typedAhead)),
        decode_(decode),
        readBytes_(readBytes),
        isTerminal_(isTerminal) {}

  std::optional<Key> NextKey() override {
    bool moreMayFollow = true;
    for (;;) {
      if (!pending_.empty()) {
        // Once the input has ended, an unfinished key is decoded from the bytes at hand, before
        // the Enter that stands for the end.
        const DecodedKey decoded = decode_(pending_, moreMayFollow && !ended_);
        if (decoded.byteCount > 0) {
          pending_.erase(0, decoded.byteCount);
          if (decoded.cursorReport) {
            continue;
          }
          return decoded.key;
        }
      } else if (ended_) {
        return Key{std::string(1, ENTER_CODE), false, false};
      }
      switch (WaitForInput(pending_.empty())) {
        case Wait::WOKEN:
          // The break request's wake-up stays for the caller to act on.
          ConsumeResizeWakeup();
          return std::nullopt;
        case Wait::QUIET:
          // After a lone ESC and 50 ms of silence, the next decode is told nothing follows and
          // gives the Esc key.
          moreMayFollow = false;
          break;
        case Wait::READABLE:
          ReadMore();
          break;
      }
    }
  }

  void DiscardTypedKeys() override {
    pending_.clear();
    if (isTerminal_) {
      tcflush(fd_, TCIFLUSH);
    }
  }

 private:
  enum class Wait { READABLE, WOKEN, QUIET };

  // A key begun is given ESCAPE_WAIT to finish on a terminal; a stream is read to its end.
  Wait WaitForInput(bool nothingPending) const {
    // -1 waits without limit, so QUIET comes only for a terminal with a key begun.
    const int timeoutMs =
        nothingPending || !isTerminal_ ? -1 : static_cast<int>(ESCAPE_WAIT.count());
    pollfd ready[3] = {
        {fd_, POLLIN, 0}, {BreakRequestFd(), POLLIN, 0}, {ResizeWakeupFd(), POLLIN, 0}};
    for (;;) {
      const int events = poll(ready, 3, timeoutMs);
      if (events < 0 && errno == EINTR) {
        continue;
      }
      if (events == 0) {
        return Wait::QUIET;
      }
      if (events > 0 && ((ready[1].revents | ready[2].revents) & POLLIN)) {
        // Wake-ups go before input: bytes ready on fd_ stay unread until a later call.
        return Wait::WOKEN;
      }
      // A hang-up or a failed poll also lands here, so that the read finds the end or the error.
      return Wait::READABLE;
    }
  }

  // An end of input or a failing read ends the input for good.
  void ReadMore() {
    char bytes[256];
    // readBytes_ must not exceed the 256 bytes of the buffer.
    const ssize_t count = read(fd_, bytes, readBytes_);
    if (count > 0) {
      pending_.append(bytes, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended_ = true;
    }
  }

  const int fd_;
  std::string pending_;
  const Decoder decode_;
  const std::size_t readBytes_;
  const bool isTerminal_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<KeySource> OpenTerminalKeys(int fd, std::string typedAhead) {
  return std::make_unique<DescriptorKeys>(fd, std::move(typedAhead), DecodeTerminalKey, 256, true);
}

std::unique_ptr<KeySource> OpenStreamKeys(int fd) {
  return std::make_unique<DescriptorKeys>(fd, std::string(), DecodeStreamKey, 1, false);
}

}  // namespace wavfeed::host::terminal
