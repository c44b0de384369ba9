/*
 * Checks the key sources that read descriptors and hand out one key per NextKey call. A stream
 * source decodes plain bytes and goes on with Enter after the end of input. A terminal source
 * starts with bytes typed ahead, joins sequences that arrive in pieces and returns no key when a
 * signal wakes it. Pipes play the keyboard except where the terminal's own input queue matters,
 * which needs a pty.
 */
#include "host/terminal/key_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/terminal_signals.h"
#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

using namespace std::chrono_literals;

// A pipe that plays the keyboard: the test writes into it, the key source reads from it.
class KeyPipe {
 public:
  KeyPipe() {
    int ends[2];
    if (pipe(ends) != 0) {
      throw std::runtime_error("pipe failed");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
  }
  ~KeyPipe() {
    close(readEnd_);
    CloseWriting();
  }
  void Write(std::string_view bytes) const {
    ASSERT_EQ(write(writeEnd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Marks the end as closed, so the destructor can call this again without closing a number that
  // may since belong to another descriptor.
  void CloseWriting() {
    if (writeEnd_ >= 0) {
      close(writeEnd_);
      writeEnd_ = -1;
    }
  }
  int readEnd() const { return readEnd_; }

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

// A wait that ended without a key appears as "(woken)", so an unexpected wake-up shows in the
// compared list.
std::vector<std::string> NextKeys(KeySource& keys, int count) {
  std::vector<std::string> characters;
  for (int i = 0; i < count; ++i) {
    const auto key = keys.NextKey();
    characters.push_back(key ? key->character : "(woken)");
  }
  return characters;
}

TEST(KeySourceTest, AStreamGivesItsBytesAndThenEnterForever) {
  KeyPipe input;
  // These six bytes make five keys, é being two bytes; the last two of the seven keys taken come
  // from the end of input.
  input.Write("a\xc3\xa9\x1b\x7f\n");
  input.CloseWriting();
  const auto keys = OpenStreamKeys(input.readEnd());
  EXPECT_EQ(NextKeys(*keys, 7),
            (std::vector<std::string>{"a", "é", "\x1b", "\b", "\r", "\r", "\r"}));
}

TEST(KeySourceTest, AStreamIsReadNoFurtherThanTheKeysTaken) {
  KeyPipe input;
  input.Write("ab\nrest");
  const auto keys = OpenStreamKeys(input.readEnd());
  EXPECT_EQ(NextKeys(*keys, 3), (std::vector<std::string>{"a", "b", "\r"}));
  char rest[8] = {};
  // The four bytes after the line end must still be in the pipe, so the source may not read ahead
  // into a buffer of its own.
  EXPECT_EQ(read(input.readEnd(), rest, sizeof rest), 4);
  EXPECT_EQ(std::string(rest), "rest");
}

TEST(KeySourceTest, ATerminalKeyBegunIsWaitedForBrieflyAndTypedAheadBytesComeFirst) {
  KeyPipe input;
  // The Left arrow is split: ESC [ is typed ahead and D comes through the pipe 5 ms later.
  const auto keys = OpenTerminalKeys(input.readEnd(), "x\x1b[");
  std::thread typist([&] {
    std::this_thread::sleep_for(5ms);
    input.Write("D\x1b");
  });
  EXPECT_EQ(NextKeys(*keys, 1), (std::vector<std::string>{"x"}));
  const auto left = keys->NextKey();
  // Joined before the ASSERT, which returns on failure and would otherwise destroy a running
  // thread and end the test program.
  typist.join();
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->leftArrow);
  // The ESC alone: after the escape wait it is the Esc key.
  EXPECT_EQ(NextKeys(*keys, 1), (std::vector<std::string>{"\x1b"}));
}

TEST(KeySourceTest, ACursorReportThatComesLateIsSkipped) {
  KeyPipe input;
  input.Write("\x1b[24;1Ra");
  const auto keys = OpenTerminalKeys(input.readEnd(), "");
  EXPECT_EQ(NextKeys(*keys, 1), (std::vector<std::string>{"a"}));
}

TEST(KeySourceTest, ASignalWakesTheWaitAndTheKeyStillComesAfter) {
  InstallSignalHandlers();
  KeyPipe input;
  const auto keys = OpenTerminalKeys(input.readEnd(), "");
  // raise returns after the handler has run, so the wake-up is already pending when NextKey starts
  // to wait on the empty pipe.
  std::raise(SIGWINCH);
  EXPECT_FALSE(keys->NextKey());
  input.Write("k");
  EXPECT_EQ(NextKeys(*keys, 1), (std::vector<std::string>{"k"}));
  UninstallSignalHandlers();
}

TEST(KeySourceTest, DiscardingDropsPendingBytesAndTheTerminalsTypedKeys) {
  Pty pty;
  pty.EnterRawMode();
  const auto keys = OpenTerminalKeys(pty.programFd(), "ahead");
  pty.Type("typed");
  // Gives the typed bytes time to reach the program's side of the pty, so that the discard finds
  // them there.
  std::this_thread::sleep_for(20ms);
  keys->DiscardTypedKeys();
  pty.Type("z");
  EXPECT_EQ(NextKeys(*keys, 1), (std::vector<std::string>{"z"}));
}

}  // namespace
}  // namespace wavfeed::host::terminal
