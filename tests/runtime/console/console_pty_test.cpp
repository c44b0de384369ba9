// The console exerciser on a pseudo-terminal, byte by byte: what reaches the terminal, how the
// start position is asked for, and what happens when no answer comes.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/text/utf8.h"

namespace wavfeed::runtime {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ASK_POSITION = "\x1b[6n";

// The exerciser on a pty of 80x25 that the test plays the terminal of.
class PtyRun {
 public:
  explicit PtyRun(std::vector<std::string> tail) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    child_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (child_ == 0) {
      std::vector<char*> argv = {const_cast<char*>(CONSOLE_EXERCISER)};
      for (std::string& argument : tail) {
        argv.push_back(argument.data());
      }
      argv.push_back(nullptr);
      execv(CONSOLE_EXERCISER, argv.data());
      _exit(127);
    }
  }
  ~PtyRun() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(terminal_);
  }

  // Reads what the program writes until text has come (or all of it, when text is empty) or
  // limit passes; everything read is kept in output().
  bool ReadUntil(std::string_view text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.empty() || output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{terminal_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return false;
      }
      char chunk[4096];
      const ssize_t count = read(terminal_, chunk, sizeof chunk);
      if (count <= 0) {
        return text.empty();  // the program has closed the terminal
      }
      output_.append(chunk, static_cast<std::size_t>(count));
    }
    return true;
  }

  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(terminal_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int ExitStatus() {
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  int terminal_ = -1;
  pid_t child_ = -1;
  std::string output_;
};

// The console's own sequences: cursor position, cursor shown or hidden, default attributes,
// the position query.
std::size_t OwnSequenceAt(std::string_view bytes, std::size_t at) {
  for (std::string_view fixed : {"\x1b[?25l", "\x1b[?25h", "\x1b[0m", "\x1b[6n"}) {
    if (bytes.substr(at, fixed.size()) == fixed) {
      return fixed.size();
    }
  }
  std::size_t end = at + 2;
  if (bytes.substr(at, 2) != "\x1b[") {
    return 0;
  }
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
    ++end;
  }
  return end < bytes.size() && bytes[end] == 'H' ? end + 1 - at : 0;
}

// The text the output shows, with the console's own sequences and line ends taken out; fails
// the test at the first byte that a terminal could take as a control.
std::string ShownText(std::string_view bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (const std::size_t length = OwnSequenceAt(bytes, at)) {
      at += length;
    } else if (bytes.substr(at, 2) == "\r\n") {
      text += '\n';
      at += 2;
    } else if (byte < 0x20 || byte == 0x7F) {
      ADD_FAILURE() << "control byte " << int{byte} << " at " << at << " in "
                    << testing::PrintToString(std::string(bytes));
      return text;
    } else if (byte < 0x80) {
      text += bytes[at++];
    } else {
      const std::size_t length = host::text::Utf8SequenceLength(bytes.substr(at));
      if (length == 0) {
        ADD_FAILURE() << "not UTF-8 at " << at;
        return text;
      }
      const char32_t codePoint = host::text::DecodeUtf8(bytes.substr(at, length));
      EXPECT_FALSE(codePoint >= 0x80 && codePoint <= 0x9F) << "C1 control at " << at;
      text += bytes.substr(at, length);
      at += length;
    }
  }
  return text;
}

TEST(ConsolePtyTest, NoTextCanPutAControlOnTheTerminal) {
  PtyRun run(
      {"\x1b[2J\x1b]0;owned\x07\x1b[31mred\x9b"
       "1m\xc2\x9b"
       "2J\r\x08\x7f\xc3(\xff\xe2\x80\xae"
       "evil"});
  ASSERT_TRUE(run.ReadUntil(ASK_POSITION));
  run.Type("\x1b[1;1R");
  ASSERT_TRUE(run.ReadUntil(""));
  EXPECT_EQ(run.ExitStatus(), 0);
  const std::string text = ShownText(run.output());
  EXPECT_NE(text.find("Playing file: ←[2J←]0;owned•←[31mred¢1m┬¢2J♪◘⌂├(\u00a0Γ"
                      "Ç«evil"),
            std::string::npos)
      << text;
}

TEST(ConsolePtyTest, TheStartIsWhereTheTerminalSaysAndKeysTypedBeforeTheAnswerCount) {
  PtyRun run({});
  ASSERT_TRUE(run.ReadUntil(ASK_POSITION));
  run.Type("ab\x1b[7;5Rc\r");
  ASSERT_TRUE(run.ReadUntil(""));
  EXPECT_EQ(run.ExitStatus(), 0);
  // The first frame puts the cursor at the reported cell; the name is what was typed.
  EXPECT_NE(run.output().find("\x1b[6n\x1b[7;5H\x1b[?25l"), std::string::npos);
  EXPECT_NE(ShownText(run.output()).find("Playing file: abc"), std::string::npos);
}

TEST(ConsolePtyTest, WithoutAnAnswerTheConsoleStartsAtTheBottomRow) {
  PtyRun run({"x"});
  ASSERT_TRUE(run.ReadUntil(""));
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_NE(run.output().find("\x1b[6n\x1b[25;1H\x1b[?25l"), std::string::npos);
}

}  // namespace
}  // namespace wavfeed::runtime
