// The program's ends by signal and by the terminal's job control, on a real terminal (a tmux
// pane), and what it lets reach that terminal. A small job-control shell in the pane runs the
// program in a process group of its own in the foreground, as a shell does, and records the
// terminal (its settings as `stty -g` shows them and whether its file is left non-blocking)
// before the program starts, whenever it stops, and when it has ended; tmux records every byte
// the program writes to the terminal.
//
// Every end must leave the terminal as it was found (settings, file-status flags, the cursor
// shown), show nothing but what the program had shown, come within a second of the signal that
// asked for it, and leave the sample file as it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/job_control_pane.h"
#include "support/tmux_session.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t BYTES_PER_SECOND = 44100 * 4;
constexpr std::int64_t ENDING_LIMIT_NS = 1'000'000'000;

// The code point of the well-formed UTF-8 sequence at the start of bytes (the shortest form of a
// code point up to U+10FFFF that is no surrogate) and its length; length 0 when there is none.
struct Utf8Character {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

Utf8Character FirstUtf8Character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || bytes.size() < length) {
    return {};
  }
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      return {};
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  static constexpr char32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < SHORTEST[length] || codePoint > 0x10FFFF ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return {};
  }
  return {codePoint, length};
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Fails the test at the first byte of output that a terminal could take as a control, other
// than the program's own sequences (cursor moves and the position query, hide and show the
// cursor, the default attributes, the rows erased before a redraw) and the line ends the terminal
// makes of a line feed.
void ExpectOnlyTextAndOwnSequences(const std::string& output) {
  static const std::regex OWN_SEQUENCE(R"(^\x1b\[(\?25[lh]|0m|6n|2K|[0-9]{1,4};[0-9]{1,4}H))");
  for (std::size_t at = 0; at < output.size();) {
    std::smatch own;
    const std::string rest = output.substr(at, 16);
    const auto byte = static_cast<unsigned char>(output[at]);
    if (std::regex_search(rest, own, OWN_SEQUENCE)) {
      at += static_cast<std::size_t>(own.length());
    } else if (byte == '\r' || byte == '\n') {
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      ADD_FAILURE() << "control byte " << int{byte} << " reached the terminal at " << at;
      return;
    } else if (byte < 0x80) {
      ++at;
    } else {
      const auto [codePoint, length] = FirstUtf8Character(std::string_view(output).substr(at));
      ASSERT_NE(length, 0u) << "a byte that is not UTF-8 reached the terminal at " << at;
      ASSERT_FALSE(codePoint <= 0x9F || (codePoint >= 0x202A && codePoint <= 0x202E))
          << "control character U+" << std::hex << static_cast<std::uint32_t>(codePoint) << std::dec
          << " reached the terminal at " << at;
      at += length;
    }
  }
}

// The cursor is shown, and no hide command is left without a show behind it.
void ExpectCursorShown(const PaneProgram& program) {
  const std::string output = program.Output();
  EXPECT_TRUE(program.pane().CursorShown());
  const std::size_t lastHide = output.rfind("\x1b[?25l");
  EXPECT_TRUE(lastHide == std::string::npos ||
              output.find("\x1b[?25h", lastHide) != std::string::npos)
      << "the program's last cursor command hides it";
}

// The writer of a FIFO that sends its bytes and then stalls, holding its end open until it is
// destroyed, so that the reader waits for more.
class StalledFifoWriter {
 public:
  StalledFifoWriter(std::string path, std::string bytes)
      : path_(std::move(path)), thread_([this, bytes = std::move(bytes)] { Write(bytes); }) {}
  ~StalledFifoWriter() {
    // A reader of our own releases a writer still waiting for one.
    const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    doneChanged_.notify_all();
    thread_.join();
    if (reader >= 0) {
      close(reader);
    }
  }
  StalledFifoWriter(const StalledFifoWriter&) = delete;
  StalledFifoWriter& operator=(const StalledFifoWriter&) = delete;

 private:
  void Write(const std::string& bytes) {
    const int fd = open(path_.c_str(), O_WRONLY);
    for (std::size_t written = 0; fd >= 0 && written < bytes.size();) {
      const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
      if (count <= 0) {
        break;
      }
      written += static_cast<std::size_t>(count);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    doneChanged_.wait(lock, [this] { return done_; });
    if (fd >= 0) {
      close(fd);
    }
  }

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  std::thread thread_;
};

class SignalTest : public ::testing::Test {
 protected:
  SignalTest() {
    tools::WriteWavFile(dir_ / "song.wav", {}, NoisyData(BYTES_PER_SECOND * 10));
    tools::WriteWavFile(dir_ / "short.wav", {}, NoisyData(CHUNK_BYTES * 3));
    mkfifo((dir_ / "song.fifo").c_str(), 0600);
    mkfifo((dir_ / "capture.wav").c_str(), 0600);
    for (const char* name : {"song.wav", "short.wav"}) {
      before_.emplace_back(name, FileSnapshot::Of(dir_ / name));
    }
  }

  std::unique_ptr<PaneProgram> Start(const std::vector<std::string>& tail,
                                     Environment environment = {}) {
    PaneCommand command;
    command.arguments = {WAVFEED_BINARY};
    command.arguments.insert(command.arguments.end(), tail.begin(), tail.end());
    command.environment = {{"WAVFEED_OUTPUT", "null"}};
    command.environment.insert(command.environment.end(), environment.begin(), environment.end());
    command.workingDirectory = dir_.path().string();
    auto program = std::make_unique<PaneProgram>(command);
    found_ = program->Record("before");
    if (!found_) {
      throw std::runtime_error("the job-control shell did not start");
    }
    EXPECT_EQ(found_->nonblocking, 0);
    return program;
  }

  // How the program must leave the terminal, after an end or at a stop.
  void ExpectTerminalAsFound(const PaneProgram& program, const TerminalRecord& record) const {
    EXPECT_FALSE(record.settings.empty());
    EXPECT_EQ(record.settings, found_->settings) << "the terminal's settings are not as found";
    EXPECT_EQ(record.nonblocking, 0) << "the terminal's file is left non-blocking";
    ExpectCursorShown(program);
  }

  void ExpectSampleFilesUnchanged() const {
    for (const auto& [name, snapshot] : before_) {
      EXPECT_EQ(FileSnapshot::Of(dir_ / name), snapshot) << name << " changed";
    }
  }

  // Suspends the program with Ctrl+Z, checks the terminal while it is stopped, and continues it.
  void SuspendAndContinue(PaneProgram& program) const {
    program.pane().SendKeys({"C-z"});
    const std::optional<TerminalRecord> stopped = program.Record("stopped-1");
    ASSERT_TRUE(stopped) << "Ctrl+Z did not stop the program";
    ExpectTerminalAsFound(program, *stopped);
    program.Continue(1, found_->settings);
  }

  TempDir dir_;
  std::vector<std::pair<std::string, FileSnapshot>> before_;
  std::optional<TerminalRecord> found_;
};

// Each sends the ending signal, or signals, and gives the time the last one was sent.
std::int64_t PressCtrlC(const PaneProgram& program) {
  const std::int64_t sentAtNs = NowNs();
  program.pane().SendKeys({"C-c"});
  return sentAtNs;
}

// The second comes once the first has surely been delivered (two at once would be one), unless
// the first has ended the program already.
std::int64_t PressCtrlCTwice(const PaneProgram& program) {
  const std::int64_t firstSentAtNs = PressCtrlC(program);
  std::this_thread::sleep_for(300ms);
  return program.Record("end", 0ms) ? firstSentAtNs : PressCtrlC(program);
}

std::int64_t SendSigterm(const PaneProgram& program) {
  const pid_t pid = program.Pid();
  const std::int64_t sentAtNs = NowNs();
  kill(pid, SIGTERM);
  return sentAtNs;
}

std::int64_t CloseTheTerminal(const PaneProgram& program) {
  const std::int64_t sentAtNs = NowNs();
  program.pane().Tmux({"kill-session", "-t", "wavfeed"});
  return sentAtNs;
}

// What song.fifo's writer does in a case.
enum class FifoWriter {
  NONE,    // there is none: the open waits
  STALLS,  // sends the header and three chunks, then nothing, holding its end open
};

struct EndingCase {
  const char* label;
  std::vector<std::string> tail;
  Environment environment;
  FifoWriter fifoWriter;
  std::string shownBefore;  // on the screen before the ending signal is sent
  std::int64_t (*sendEndingSignal)(const PaneProgram&);
  std::string ending;
  std::string screen;         // a pattern for the whole screen at the end (empty rows included)
  bool terminalStays = true;  // false: the ending closes the terminal itself
  bool captureReaderStalls = false;  // capture.wav has a reader that never reads
};

const std::string WAITING_FOR_FIFO = R"(^\nPlaying file: song\.fifo\nFirst buffer number:  0\n*$)";
const Environment CAPTURE_TO_FIFO = {{"WAVFEED_OUTPUT", "capture.wav"}};

const EndingCase ENDING_CASES[] = {
    {"Ctrl+C at the prompt",
     {},
     {},
     FifoWriter::NONE,
     "Please enter file name: ab",
     PressCtrlC,
     "signal 2",
     R"(^Please enter file name: ab\n*$)"},
    {"Ctrl+C during playback",
     {"song.wav"},
     {},
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     PressCtrlC,
     "signal 2",
     "^" + PlayingScreen("song.wav")},
    {"Ctrl+C during the final wait",
     {"short.wav"},
     {},
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     PressCtrlC,
     "signal 2",
     "^" + PlayingScreen("short.wav")},
    {"SIGTERM during playback",
     {"song.wav"},
     {},
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     SendSigterm,
     "signal 15",
     "^" + PlayingScreen("song.wav")},
    {"the terminal closed during playback",
     {"song.wav"},
     {},
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     CloseTheTerminal,
     "signal 1",
     "",
     false},
    {"a second Ctrl+C while the driver is stalled on its output",
     {"song.wav"},
     CAPTURE_TO_FIFO,
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     PressCtrlCTwice,
     "signal 2",
     "^" + PlayingScreen("song.wav"),
     true,
     true},
    {"a second Ctrl+C while a read waits for a stalled writer",
     {"song.fifo"},
     {},
     FifoWriter::STALLS,
     "Next buffer numbers: 1",
     PressCtrlCTwice,
     "signal 2",
     "^" + PlayingScreen("song.fifo")},
    {"Ctrl+C while the open waits for a FIFO's writer",
     {"song.fifo"},
     {},
     FifoWriter::NONE,
     "First buffer number:",
     PressCtrlC,
     "signal 2",
     WAITING_FOR_FIFO},
    {"SIGTERM while the open waits for a FIFO's writer",
     {"song.fifo"},
     {},
     FifoWriter::NONE,
     "First buffer number:",
     SendSigterm,
     "signal 15",
     WAITING_FOR_FIFO},
    {"SIGTERM while the capture's FIFO waits for a reader",
     {"song.wav"},
     CAPTURE_TO_FIFO,
     FifoWriter::NONE,
     "Next buffer numbers:",
     SendSigterm,
     "signal 15",
     "^" + PlayingScreen("song.wav")},
    {"SIGTERM while the capture's FIFO reader stalls",
     {"song.wav"},
     CAPTURE_TO_FIFO,
     FifoWriter::NONE,
     "Next buffer numbers: 1",
     SendSigterm,
     "signal 15",
     "^" + PlayingScreen("song.wav"),
     true,
     true},
};

void PrintTo(const EndingCase& ending, std::ostream* out) { *out << ending.label; }

class EndingTest : public SignalTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, EndsWithinASecondAndLeavesEverythingAsFound) {
  const EndingCase& ending = GetParam();
  std::optional<StalledFifoWriter> writer;
  if (ending.fifoWriter == FifoWriter::STALLS) {
    writer.emplace(dir_ / "song.fifo",
                   tools::WavHeader({}, CHUNK_BYTES * 100) + NoisyData(CHUNK_BYTES * 3));
  }
  const int captureReader =
      ending.captureReaderStalls ? open((dir_ / "capture.wav").c_str(), O_RDONLY | O_NONBLOCK) : -1;
  std::unique_ptr<PaneProgram> program = Start(ending.tail, ending.environment);
  if (ending.tail.empty()) {
    ASSERT_TRUE(program->pane().WaitForText("Please enter file name:"));
    program->pane().SendText("ab");
  }
  ASSERT_TRUE(program->pane().WaitForText(ending.shownBefore)) << program->pane().ScreenText();
  const std::int64_t signalledAtNs = ending.sendEndingSignal(*program);

  const std::optional<TerminalRecord> end = program->Record("end");
  ASSERT_TRUE(end) << "still running; the screen shows:\n" << program->pane().ScreenText();
  EXPECT_EQ(end->ending, ending.ending);
  EXPECT_LE(end->atNs - signalledAtNs, ENDING_LIMIT_NS) << "the end came late";
  if (ending.terminalStays) {
    ExpectTerminalAsFound(*program, *end);
    EXPECT_TRUE(std::regex_match(program->pane().ScreenText(), std::regex(ending.screen)))
        << program->pane().ScreenText();
  }
  ExpectSampleFilesUnchanged();
  if (captureReader >= 0) {
    close(captureReader);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::ValuesIn(ENDING_CASES),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                           return std::regex_replace(info.param.label, std::regex("[^A-Za-z0-9]+"),
                                                     "_");
                         });

TEST_F(SignalTest, CtrlZAtThePromptThenFgAndThePromptWorksAgain) {
  std::unique_ptr<PaneProgram> program = Start({});
  ASSERT_TRUE(program->pane().WaitForText("Please enter file name:"));
  program->pane().SendText("sho");
  ASSERT_TRUE(program->pane().WaitForText("Please enter file name: sho"));
  SuspendAndContinue(*program);
  program->pane().SendText("rt.wav");
  program->pane().SendKeys({"Enter"});

  const std::optional<TerminalRecord> end = program->Record("end");
  ASSERT_TRUE(end) << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 0");
  ExpectTerminalAsFound(*program, *end);
  EXPECT_TRUE(std::regex_match(
      program->pane().ScreenText(),
      std::regex("^Please enter file name: short\\.wav\\n" + PlayingScreen("short.wav"))))
      << program->pane().ScreenText();
  ExpectSampleFilesUnchanged();
}

TEST_F(SignalTest, CtrlZDuringPlaybackThenFgAndPlaybackGoesOn) {
  tools::WriteWavFile(dir_ / "two-seconds.wav", {}, NoisyData(BYTES_PER_SECOND * 2));
  std::unique_ptr<PaneProgram> program = Start({"two-seconds.wav"});
  ASSERT_TRUE(program->pane().WaitForText("Next buffer numbers: 1"));
  SuspendAndContinue(*program);

  const std::optional<TerminalRecord> end = program->Record("end", 20s);
  ASSERT_TRUE(end) << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 0");
  ExpectTerminalAsFound(*program, *end);
  EXPECT_TRUE(std::regex_match(program->pane().ScreenText(),
                               std::regex("^" + PlayingScreen("two-seconds.wav"))))
      << program->pane().ScreenText();
  ExpectSampleFilesUnchanged();
}

// A file name and a typed line full of what a terminal would obey: escape and control
// sequences, control bytes, C1 controls, a direction override and bytes that are not UTF-8.
const std::string HOSTILE_TEXT =
    "\x1b[2J\x1b]0;owned\x07\x9b"
    "31m\xc2\x9b"
    "1m\x08\x7f\xff\xc3(\xe2\x80\xae"
    "evil";

TEST_F(SignalTest, AHostileFileNameNeverReachesTheTerminalRaw) {
  const std::string name = HOSTILE_TEXT + ".wav";
  tools::WriteWavFile(dir_ / name, {}, NoisyData(CHUNK_BYTES * 3));
  std::unique_ptr<PaneProgram> program = Start({name});
  const std::optional<TerminalRecord> end = program->Record("end");
  ASSERT_TRUE(end) << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 0");
  ExpectTerminalAsFound(*program, *end);
  ExpectOnlyTextAndOwnSequences(program->Output());
  // Each control byte and each byte outside well-formed UTF-8 as its code page 437 symbol.
  EXPECT_TRUE(
      program->pane().WaitForText("Playing file: ←[2J←]0;owned•¢31m┬¢1m◘⌂\u00a0├(ΓÇ«evil.wav"))
      << program->pane().ScreenText();
}

TEST_F(SignalTest, AHostileTypedLineNeverReachesTheTerminalRaw) {
  std::unique_ptr<PaneProgram> program = Start({});
  ASSERT_TRUE(program->pane().WaitForText("Please enter file name:"));
  // Hex, so that tmux passes on bytes that are not UTF-8 unchanged; without ESC, BS and DEL,
  // which are keys of the line input.
  const std::string typed =
      "\x01\x07\x9b"
      "31m\xc2\x9b"
      "1m\xff\xc3(\xe2\x80\xae"
      "evil";
  std::vector<std::string> keys = {"-H"};
  for (const char byte : typed) {
    keys.push_back(Hex(std::string(1, byte)));
  }
  program->pane().SendKeys(keys);
  ASSERT_TRUE(program->pane().WaitForText("evil"));
  program->pane().SendKeys({"Enter"});
  const std::optional<TerminalRecord> end = program->Record("end");
  ASSERT_TRUE(end) << program->pane().ScreenText();
  EXPECT_EQ(end->ending, "exit 5") << "the typed name is created empty and refused at the header";
  ExpectTerminalAsFound(*program, *end);
  ExpectOnlyTextAndOwnSequences(program->Output());
  EXPECT_TRUE(program->pane().WaitForText("Playing file: ☺•¢31m┬¢1m\u00a0├(ΓÇ«evil"))
      << program->pane().ScreenText();
}

}  // namespace
}  // namespace wavfeed::testing
