// The real program under what its start, its screen and its terminal can meet: standard
// descriptors closed at the start, a screen that cannot be written (a full device, a pipe whose
// reader has gone), the quit key and the fatal signals, Ctrl+Z with a shell writing on the
// terminal, a terminal resized while the numbers come, a terminal larger than 255 cells each
// way, the screen piped through tee from a terminal, and terminals that take no escape
// sequences.
//
// Each case asserts how the program ended, what it said on standard error, what the screen or
// the stream shows, and that the terminal is left as it was found.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/driver_report.h"
#include "support/job_control_pane.h"
#include "support/tmux_session.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t BYTES_PER_SECOND = 44100 * 4;
constexpr std::int64_t ENDING_LIMIT_NS = 1'000'000'000;
const std::string PROMPT = "Please enter file name: ";
const std::string FULL_DEVICE_LINE = "wavfeed: screen output failed: No space left on device\n";
const std::string CLOSED_PIPE_LINE = "wavfeed: screen output failed: Broken pipe\n";

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every case's sample files in its folder.
class ConditionsTest : public ProgramTest {
 protected:
  ConditionsTest() {
    WriteSample("song.wav", NoisyData(BYTES_PER_SECOND * 10));
    WriteSample("short.wav", NoisyData(CHUNK_BYTES * 3));
    WriteSample("two-seconds.wav", NoisyData(BYTES_PER_SECOND * 2));
    WriteSample("tiny-buffers.wav", NoisyData(16 * 400));
    WriteSample("mono.wav", NoisyData(CHUNK_BYTES), {1, 44100, 16});
  }
};

// What a play of short.wav, named at the prompt, writes as a stream of lines.
const std::string TYPED_SHORT_TRANSCRIPT = PROMPT + "short.wav\n" + OpeningLines("short.wav") +
                                           DEFAULT_BUFFER_LINE + "Next buffer numbers: 1";

// ---------------------------------------------------------------------------------------------
// Standard descriptors at the start, and a screen that cannot be written: the program run
// through a small launcher that sets its descriptors up and reports its end as its own.

// The launcher is e2e/descriptor_launcher.py.

enum class Shown {
  AS_WITH_PIPES,  // what the run with pipes for all three descriptors shows
  NOTHING,        // standard output is not there to be read
};

struct DescriptorCase {
  const char* label;
  const char* mode;
  std::vector<std::string> tail;
  Environment environment;
  bool terminateWhilePlaying;
  Shown shown;
  std::string standardError;
  int exitStatus;  // when it exits
  int endingSignal;
  bool playsWhole;  // the capture is that of the run with pipes
};

void PrintTo(const DescriptorCase& descriptorCase, std::ostream* out) {
  *out << descriptorCase.label;
}

const DescriptorCase DESCRIPTOR_CASES[] = {
    {"standard input closed at the prompt",
     "close:0",
     {},
     {},
     false,
     Shown::AS_WITH_PIPES,
     "",
     64,
     0,
     false},
    {"standard input closed",
     "close:0",
     {"short.wav"},
     {},
     false,
     Shown::AS_WITH_PIPES,
     "",
     0,
     0,
     true},
    {"standard output closed", "close:1", {"short.wav"}, {}, false, Shown::NOTHING, "", 0, 0, true},
    {"standard error closed",
     "close:2",
     {"short.wav"},
     {},
     false,
     Shown::AS_WITH_PIPES,
     "",
     0,
     0,
     true},
    {"all three closed at the prompt",
     "close:012",
     {},
     {},
     false,
     Shown::NOTHING,
     "",
     64,
     0,
     false},
    {"all three closed", "close:012", {"short.wav"}, {}, false, Shown::NOTHING, "", 0, 0, true},
    {"the screen on a full device",
     "full",
     {"short.wav"},
     {},
     false,
     Shown::NOTHING,
     FULL_DEVICE_LINE,
     3,
     0,
     true},
    {"the screen into a pipe without a reader",
     "closed-pipe",
     {"short.wav"},
     {},
     false,
     Shown::NOTHING,
     CLOSED_PIPE_LINE,
     3,
     0,
     true},
    {"the screen into a pipe without a reader at the prompt",
     "closed-pipe",
     {},
     {},
     false,
     Shown::NOTHING,
     CLOSED_PIPE_LINE,
     64,
     0,
     false},
    {"the screen on a full device and a refused file",
     "full",
     {"mono.wav"},
     {},
     false,
     Shown::NOTHING,
     FULL_DEVICE_LINE,
     1,
     0,
     false},
    {"the screen on a full device and a run-time error",
     "full",
     {"missing.wav"},
     {},
     false,
     Shown::NOTHING,
     "wavfeed: \"missing.wav\" did not exist: it was created empty\n" + FULL_DEVICE_LINE,
     5,
     0,
     false},
    {"the screen on a full device and SIGTERM",
     "full",
     {"song.wav"},
     {{"WAVFEED_PACE", "realtime"}},
     true,
     Shown::NOTHING,
     FULL_DEVICE_LINE,
     -1,
     SIGTERM,
     false},
};

class DescriptorTest : public ConditionsTest, public ::testing::WithParamInterface<DescriptorCase> {
 protected:
  ProgramResult RunWithDescriptors(const DescriptorCase& descriptorCase) const {
    ProgramRun run;
    run.arguments = {"/usr/bin/env",
                     "python3",
                     WAVFEED_TESTS_DIR "/e2e/descriptor_launcher.py",
                     descriptorCase.mode,
                     descriptorCase.terminateWhilePlaying ? PathOf("capture.wav") : "-",
                     WAVFEED_BINARY};
    run.arguments.insert(run.arguments.end(), descriptorCase.tail.begin(),
                         descriptorCase.tail.end());
    run.environment = {{"WAVFEED_OUTPUT", PathOf("capture.wav")}, {"WAVFEED_PACE", "lockstep"}};
    run.environment.insert(run.environment.end(), descriptorCase.environment.begin(),
                           descriptorCase.environment.end());
    run.workingDirectory = dir_.path().string();
    run.timeLimit = 20s;
    return RunProgram(run);
  }
};

TEST_P(DescriptorTest, EndsByItselfAsItShouldAndSaysWhatFailed) {
  const DescriptorCase& descriptorCase = GetParam();
  const Playback withPipes = Play(descriptorCase.tail);
  std::filesystem::remove(PathOf("capture.wav"));
  std::filesystem::remove(PathOf("missing.wav"));

  const ProgramResult result = RunWithDescriptors(descriptorCase);
  ASSERT_FALSE(result.timedOut) << "the program did not end by itself";
  EXPECT_EQ(result.exitStatus, descriptorCase.exitStatus);
  EXPECT_EQ(result.terminatingSignal, descriptorCase.endingSignal);
  EXPECT_EQ(result.standardError, descriptorCase.standardError);
  EXPECT_EQ(result.standardOutput,
            descriptorCase.shown == Shown::AS_WITH_PIPES ? withPipes.run.standardOutput : "");
  if (descriptorCase.playsWhole) {
    const std::string capture = ReadWholeFile(PathOf("capture.wav"));
    ASSERT_GE(capture.size(), 44u);
    EXPECT_EQ(capture.substr(44), withPipes.capturedData) << "the sound did not play on to the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, DescriptorTest, ::testing::ValuesIn(DESCRIPTOR_CASES),
                         [](const ::testing::TestParamInfo<DescriptorCase>& info) {
                           return std::regex_replace(info.param.label, std::regex("[^A-Za-z0-9]+"),
                                                     "_");
                         });

// ---------------------------------------------------------------------------------------------
// A real terminal: the program under a job-control shell in a tmux pane.

// Sanitizer builds answer a fault with their own report; these cases are about the terminal
// under the default action, which a plain build has.
std::string WithoutSanitizerHandler(const char* variable) {
  const char* found = std::getenv(variable);
  const std::string options = found != nullptr && *found != '\0' ? std::string(found) + ":" : "";
  return options + "handle_segv=0:handle_sigbus=0";
}

const std::string PLAYING_SONG = "^" + PlayingScreen("song.wav");
const std::string PLAYED_TYPED_SHORT =
    "^" + PROMPT + R"(short\.wav\n)" + PlayingScreen("short.wav");
const std::string PROMPT_WITH_AB = "^" + PROMPT + "ab\\n*$";

// What a shell writes on the terminal while its job is stopped, and after fg.
const std::string SHELL_NOTICE = "\r\n[1]+  Stopped                 wavfeed\r\n$ fg\r\nwavfeed\r\n";

class PaneCaseRun;

struct PaneCase {
  const char* label;
  std::vector<std::string> command;  // "wavfeed" stands for the program under test
  Environment environment;
  std::vector<std::string> removedEnvironment;
  int columns;
  int rows;
  // What happens while the program runs; gives the time an ending signal was sent, or 0.
  std::int64_t (*drive)(PaneCaseRun&);
  std::string ending;
  // A pattern for the whole screen at the end; empty when check looks at it instead.
  std::string screen;
  void (*check)(PaneCaseRun&);  // more to look at, or nullptr
  bool textOnly;                // no escape sequence at all reaches the terminal
};

void PrintTo(const PaneCase& paneCase, std::ostream* out) { *out << paneCase.label; }

// One case's run: the pane, the terminal as found, and what the test needs around them.
class PaneCaseRun {
 public:
  PaneCaseRun(const PaneCase& paneCase, const std::string& folder) : folder_(folder) {
    PaneCommand command;
    for (const std::string& argument : paneCase.command) {
      command.arguments.push_back(argument == "wavfeed" ? std::string(WAVFEED_BINARY) : argument);
    }
    command.environment = {{"WAVFEED_OUTPUT", "null"}};
    command.environment.insert(command.environment.end(), paneCase.environment.begin(),
                               paneCase.environment.end());
    command.removedEnvironment = paneCase.removedEnvironment;
    command.workingDirectory = folder;
    command.columns = paneCase.columns;
    command.rows = paneCase.rows;
    program_.emplace(command);
    found_ = program_->Record("before");
  }

  PaneProgram& program() { return *program_; }
  const TmuxSession& pane() { return program_->pane(); }
  const std::optional<TerminalRecord>& found() const { return found_; }
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

  // The scrollback as the terminal itself left it when it was made smaller, for a check.
  std::vector<std::string> historyWhenSmaller;

  // The terminal as found: its settings and file flags, the cursor shown.
  void ExpectTerminalAsFound(const TerminalRecord& record) {
    EXPECT_EQ(record.settings, found_->settings) << "the terminal's settings are not as found";
    EXPECT_EQ(record.nonblocking, 0) << "the terminal's file is left non-blocking";
    EXPECT_TRUE(pane().CursorShown()) << "the cursor is left hidden";
  }

  // Waits until the whole screen matches pattern, up to limit.
  bool WaitForScreen(const std::string& pattern, std::chrono::milliseconds limit = 10s) {
    const std::regex expected(pattern);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::regex_match(pane().ScreenText(), expected)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  const std::string folder_;
  std::optional<PaneProgram> program_;
  std::optional<TerminalRecord> found_;
};

std::int64_t SignalWhilePlaying(PaneCaseRun& run, int signalNumber) {
  EXPECT_TRUE(run.pane().WaitForText("Next buffer numbers: 1")) << run.pane().ScreenText();
  const std::int64_t sentAtNs = NowNs();
  kill(run.program().Pid(), signalNumber);
  return sentAtNs;
}

std::int64_t PressQuitWhilePlaying(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Next buffer numbers: 1")) << run.pane().ScreenText();
  const std::int64_t sentAtNs = NowNs();
  run.pane().SendKeys({"C-\\"});
  return sentAtNs;
}

std::int64_t AbortAtThePrompt(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Please enter file name:"));
  run.pane().SendText("ab");
  EXPECT_TRUE(run.pane().WaitForText(PROMPT + "ab"));
  const std::int64_t sentAtNs = NowNs();
  kill(run.program().Pid(), SIGABRT);
  return sentAtNs;
}

// Ctrl+Z, the shell's notice on the terminal while the program is stopped, then fg: the
// program draws its whole screen again over the notice.
void SuspendWithANoticeAndContinue(PaneCaseRun& run, const std::string& screenBefore) {
  run.pane().SendKeys({"C-z"});
  const std::optional<TerminalRecord> stopped = run.program().Record("stopped-1");
  ASSERT_TRUE(stopped) << "Ctrl+Z did not stop the program";
  run.ExpectTerminalAsFound(*stopped);
  run.program().WriteToTerminal(SHELL_NOTICE);
  ASSERT_TRUE(run.pane().WaitForText("Stopped"));
  run.program().Continue(1, run.found()->settings);
  EXPECT_TRUE(run.WaitForScreen(screenBefore)) << "not drawn again:\n" << run.pane().ScreenText();
}

std::int64_t SuspendAtThePrompt(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Please enter file name:"));
  run.pane().SendText("sho");
  EXPECT_TRUE(run.pane().WaitForText(PROMPT + "sho"));
  SuspendWithANoticeAndContinue(run, "^" + PROMPT + "sho\\n*$");
  run.pane().SendText("rt.wav");
  run.pane().SendKeys({"Enter"});
  return 0;
}

std::int64_t SuspendWhilePlaying(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Next buffer numbers: 1"));
  SuspendWithANoticeAndContinue(run, "^" + PlayingScreen("two-seconds.wav"));
  return 0;
}

std::int64_t TypeShortAtThePrompt(PaneCaseRun& run) {
  // Before any key: the prompt must show without one.
  EXPECT_TRUE(run.pane().WaitForText("Please enter file name:")) << run.pane().ScreenText();
  run.pane().SendText("short.wav");
  run.pane().SendKeys({"Enter"});
  return 0;
}

std::int64_t PressCtrlCAtThePrompt(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Please enter file name:")) << run.pane().ScreenText();
  run.pane().SendText("ab");
  EXPECT_TRUE(run.pane().WaitForText(PROMPT + "ab"));
  const std::int64_t sentAtNs = NowNs();
  run.pane().SendKeys({"C-c"});
  return sentAtNs;
}

std::int64_t JustPlay(PaneCaseRun&) { return 0; }

// 80 by 25 to 30 by 8 once the numbers run past the small terminal's last column, numbers
// while it is small, then back.
std::int64_t ShrinkAndGrowWhilePlaying(PaneCaseRun& run) {
  EXPECT_TRUE(run.pane().WaitForText("Next buffer numbers: 12121212121212121212"))
      << run.pane().ScreenText();
  run.pane().Resize(30, 8);
  run.historyWhenSmaller = run.pane().History();
  std::this_thread::sleep_for(1500ms);
  run.pane().Resize(80, 25);
  return 0;
}

// tee's copy holds what a run with pipes for all three descriptors writes.
void LogsTheTranscriptOfTypedShort(PaneCaseRun& run) {
  EXPECT_EQ(ReadWholeFile(run.PathOf("log")), TYPED_SHORT_TRANSCRIPT);
}

// Started on the bottom row of a 300 by 300 terminal: the rows are the terminal's, not 255,
// and the buffer numbers fill all 300 columns before they wrap.
void FillsAllOf300By300(PaneCaseRun& run) {
  const std::vector<std::string> screen = run.pane().Screen();
  ASSERT_EQ(screen.size(), 300u);
  EXPECT_EQ(screen[295], "Playing file: tiny-buffers.wav");
  EXPECT_EQ(screen[297], "Buffer1: 9000 Buffer2: 9001 Buffersize: 10");
  const std::string numbers = "Next buffer numbers: ";
  ASSERT_EQ(screen[298].substr(0, numbers.size()), numbers);
  EXPECT_EQ(screen[298].size(), 300u);
  EXPECT_TRUE(
      std::regex_match(screen[298].substr(numbers.size()) + screen[299], std::regex("[12]+")))
      << screen[299];
  EXPECT_EQ(run.pane().Cursor(), (PaneCursor{300, static_cast<int>(screen[299].size()) + 1}));
}

// Every buffer number the program wrote is on the screen (the pattern has held the rows whole),
// and the redraws added nothing to the scrollback: it holds only the top rows that tmux itself
// moved there when the narrower terminal took more rows for the same lines, none of the rows
// from the buffers' line on.
void ShowsEveryNumberAndNoCopyInTheScrollback(PaneCaseRun& run) {
  std::string numbers;
  bool numbersBegun = false;
  const std::string numbersLabel = "Next buffer numbers: ";
  for (const std::string& row : run.pane().Screen()) {
    if (row.starts_with(numbersLabel)) {
      numbersBegun = true;
      numbers += row.substr(numbersLabel.size());
    } else if (numbersBegun) {
      numbers += row;
    }
  }
  const long long refills = ReportNumber(ReadWholeFile(run.PathOf("report.json")), "refills");
  ASSERT_GT(refills, 0);
  EXPECT_EQ(static_cast<long long>(numbers.size()), refills) << numbers;
  const std::vector<std::string> history = run.pane().History();
  EXPECT_EQ(history, run.historyWhenSmaller);
  for (const std::string& row : history) {
    EXPECT_EQ(row.find("Buffer"), std::string::npos) << row;
    EXPECT_EQ(row.find("numbers"), std::string::npos) << row;
  }
}

const Environment NO_SANITIZER_FAULT_HANDLERS = {
    {"ASAN_OPTIONS", WithoutSanitizerHandler("ASAN_OPTIONS")},
    {"TSAN_OPTIONS", WithoutSanitizerHandler("TSAN_OPTIONS")}};

const PaneCase PANE_CASES[] = {
    {"the quit key while playing",
     {"wavfeed", "song.wav"},
     {},
     {},
     80,
     25,
     PressQuitWhilePlaying,
     "signal 3",
     PLAYING_SONG,
     nullptr,
     false},
    {"SIGABRT at the prompt",
     {"wavfeed"},
     {},
     {},
     80,
     25,
     AbortAtThePrompt,
     "signal 6",
     PROMPT_WITH_AB,
     nullptr,
     false},
    {"SIGSEGV while playing",
     {"wavfeed", "song.wav"},
     NO_SANITIZER_FAULT_HANDLERS,
     {},
     80,
     25,
     [](PaneCaseRun& run) { return SignalWhilePlaying(run, SIGSEGV); },
     "signal 11",
     PLAYING_SONG,
     nullptr,
     false},
    {"SIGBUS while playing",
     {"wavfeed", "song.wav"},
     NO_SANITIZER_FAULT_HANDLERS,
     {},
     80,
     25,
     [](PaneCaseRun& run) { return SignalWhilePlaying(run, SIGBUS); },
     "signal 7",
     PLAYING_SONG,
     nullptr,
     false},
    {"Ctrl+Z at the prompt with the shell writing, then fg",
     {"wavfeed"},
     {},
     {},
     80,
     25,
     SuspendAtThePrompt,
     "exit 0",
     PLAYED_TYPED_SHORT,
     nullptr,
     false},
    {"Ctrl+Z while playing with the shell writing, then fg",
     {"wavfeed", "two-seconds.wav"},
     {{"WAVFEED_PACE", "realtime"}},
     {},
     80,
     25,
     SuspendWhilePlaying,
     "exit 0",
     "^" + PlayingScreen("two-seconds.wav"),
     nullptr,
     false},
    {"a terminal made smaller and larger again while playing",
     {"wavfeed", "song.wav"},
     {{"WAVFEED_PACE", "realtime"}, {"WAVFEED_REPORT", "report.json"}},
     {},
     80,
     25,
     ShrinkAndGrowWhilePlaying,
     "exit 0",
     PLAYING_SONG,
     ShowsEveryNumberAndNoCopyInTheScrollback,
     false},
    {"a terminal of 300 by 300 from its bottom row",
     {"/bin/sh", "-c", "printf '%299s' '' | tr ' ' '\\n'; exec \"$0\" \"$@\"", "wavfeed",
      "tiny-buffers.wav"},
     {{"WAVFEED_BUFFERS", "9000:0001"}, {"WAVFEED_PACE", "lockstep"}},
     {},
     300,
     300,
     JustPlay,
     "exit 0",
     "",
     FillsAllOf300By300,
     false},
    {"the screen through tee with keys from the terminal",
     {"/bin/bash", "-c", "set -o pipefail; \"$0\" | tee log", "wavfeed"},
     {{"WAVFEED_PACE", "lockstep"}},
     {},
     80,
     25,
     TypeShortAtThePrompt,
     "exit 0",
     PLAYED_TYPED_SHORT,
     LogsTheTranscriptOfTypedShort,
     true},
    {"TERM=dumb at the prompt",
     {"wavfeed"},
     {{"TERM", "dumb"}, {"WAVFEED_PACE", "lockstep"}},
     {},
     80,
     25,
     TypeShortAtThePrompt,
     "exit 0",
     PLAYED_TYPED_SHORT,
     nullptr,
     true},
    {"TERM unset",
     {"wavfeed", "short.wav"},
     {{"WAVFEED_PACE", "lockstep"}},
     {"TERM"},
     80,
     25,
     JustPlay,
     "exit 0",
     "^" + PlayingScreen("short.wav"),
     nullptr,
     true},
    {"TERM empty and Ctrl+C at the prompt",
     {"wavfeed"},
     {{"TERM", ""}},
     {},
     80,
     25,
     PressCtrlCAtThePrompt,
     "signal 2",
     PROMPT_WITH_AB,
     nullptr,
     true},
};

class PaneTest : public ConditionsTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneTest, EndsAsItShouldAndLeavesTheTerminalAsFound) {
  const PaneCase& paneCase = GetParam();
  PaneCaseRun run(paneCase, dir_.path().string());
  ASSERT_TRUE(run.found()) << "the job-control shell did not start";
  const std::int64_t signalledAtNs = paneCase.drive(run);

  const std::optional<TerminalRecord> end = run.program().Record("end", 20s);
  ASSERT_TRUE(end) << "still running; the screen shows:\n" << run.pane().ScreenText();
  EXPECT_EQ(end->ending, paneCase.ending);
  if (signalledAtNs != 0) {
    EXPECT_LE(end->atNs - signalledAtNs, ENDING_LIMIT_NS) << "the end came late";
  }
  run.ExpectTerminalAsFound(*end);
  EXPECT_EQ(run.program().StandardError(), "");
  if (!paneCase.screen.empty()) {
    EXPECT_TRUE(std::regex_match(run.pane().ScreenText(), std::regex(paneCase.screen)))
        << run.pane().ScreenText();
  }
  if (paneCase.check != nullptr) {
    paneCase.check(run);
  }
  if (paneCase.textOnly) {
    EXPECT_EQ(run.program().Output().find('\x1b'), std::string::npos)
        << "an escape sequence was sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PaneTest, ::testing::ValuesIn(PANE_CASES),
                         [](const ::testing::TestParamInfo<PaneCase>& info) {
                           return std::regex_replace(info.param.label, std::regex("[^A-Za-z0-9]+"),
                                                     "_");
                         });

}  // namespace
}  // namespace wavfeed::testing
