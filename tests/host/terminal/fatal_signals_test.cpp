#include "host/terminal/fatal_signals.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "host/terminal/terminal_state.h"
#include "terminal_test_support.h"

namespace wavfeed::host::terminal {
namespace {

using namespace std::chrono_literals;

constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// What the way back sends to the screen: the default attributes, the cursor shown.
const std::string PUT_BACK = "\x1b[0m\x1b[?25h";

// A fault of the processor: a write into a page that may not be touched.
void WriteIntoAForbiddenPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

struct FatalCase {
  const char* label;
  void (*end)();
  int endingSignal;  // 0: the child exits with status 0
};

void PrintTo(const FatalCase& fatal, std::ostream* out) { *out << fatal.label; }

const FatalCase FATAL_CASES[] = {
    {"SIGQUIT sent", [] { kill(getpid(), SIGQUIT); }, SIGQUIT},
    {"abort", [] { std::abort(); }, SIGABRT},
    {"a forbidden page written", WriteIntoAForbiddenPage, SIGSEGV},
    {"SIGSEGV sent", [] { kill(getpid(), SIGSEGV); }, SIGSEGV},
    {"SIGBUS raised", [] { std::raise(SIGBUS); }, SIGBUS},
    {"SIGFPE raised", [] { std::raise(SIGFPE); }, SIGFPE},
    {"SIGILL raised", [] { std::raise(SIGILL); }, SIGILL},
};

class FatalSignalTest : public testing::TestWithParam<FatalCase> {
 protected:
  // Runs body in a child that holds the pty in key mode with the cursor hidden, under the
  // fatal signal handlers, as the program does while it plays; gives the child's wait status.
  // Every fatal signal starts with its default disposition, whatever the test runner has.
  int StatusOf(void (*setUp)(), void (*body)()) const {
    const pid_t child = fork();
    if (child == 0) {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      for (const int signalNumber : FATAL_SIGNALS) {
        std::signal(signalNumber, SIG_DFL);
      }
      setUp();
      AdoptTerminal(pty_.programFd(), pty_.programFd());
      EnterKeyMode();
      RememberCursorShown(false);
      InstallFatalSignalHandlers();
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  Pty pty_;
};

TEST_P(FatalSignalTest, TheTerminalIsPutBackAndTheSignalEndsTheProcess) {
  const termios found = ModesOf(pty_.programFd());
  const int status = StatusOf([] {}, GetParam().end);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().endingSignal);
  EXPECT_TRUE(SameModes(ModesOf(pty_.programFd()), found));
  EXPECT_EQ(pty_.ReadFromProgram(PUT_BACK.size(), 2s), PUT_BACK);
}

INSTANTIATE_TEST_SUITE_P(Endings, FatalSignalTest, testing::ValuesIn(FATAL_CASES),
                         [](const testing::TestParamInfo<FatalCase>& info) {
                           std::string name = info.param.label;
                           for (char& byte : name) {
                             byte = std::isalnum(static_cast<unsigned char>(byte)) ? byte : '_';
                           }
                           return name;
                         });

// A handler the process had before the console's (a sanitizer's report) still gets the
// signal, after the terminal is put back: a fault reaches it as the fault it is.
void ExitWithSignalCode(int signalNumber, siginfo_t* info, void*) {
  _exit(info->si_code > 0 ? 40 + signalNumber % 10 : 60 + signalNumber % 10);
}

TEST_F(FatalSignalTest, AHandlerFoundAtStartStillActsAfterThePutBack) {
  const auto installFoundHandler = [] {
    struct sigaction action = {};
    action.sa_sigaction = ExitWithSignalCode;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
  };
  for (const auto& [body, exitStatus] : {std::pair<void (*)(), int>{WriteIntoAForbiddenPage, 41},
                                         {[] { kill(getpid(), SIGSEGV); }, 61}}) {
    const int status = StatusOf(installFoundHandler, body);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), exitStatus);
    EXPECT_EQ(pty_.ReadFromProgram(PUT_BACK.size(), 2s), PUT_BACK);
  }
}

TEST_F(FatalSignalTest, ASignalIgnoredAtStartStaysIgnored) {
  const int status = StatusOf([] { std::signal(SIGQUIT, SIG_IGN); }, [] { std::raise(SIGQUIT); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pty_.ReadFromProgram(4096, 50ms), "");
}

stack_t stackFound{};

TEST_F(FatalSignalTest, UninstallingPutsTheDispositionsAndTheSignalStackFoundBack) {
  const int status = StatusOf(
      [] { sigaltstack(nullptr, &stackFound); },
      [] {
        UninstallFatalSignalHandlers();
        for (const int signalNumber : FATAL_SIGNALS) {
          struct sigaction now = {};
          sigaction(signalNumber, nullptr, &now);
          if (now.sa_handler != SIG_DFL) {
            _exit(signalNumber);
          }
        }
        stack_t stack{};
        sigaltstack(nullptr, &stack);
        _exit(stack.ss_flags == stackFound.ss_flags && stack.ss_sp == stackFound.ss_sp ? 0 : 99);
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace wavfeed::host::terminal
