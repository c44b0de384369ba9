#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wavfeed::testing {

// One run of a program as a user would start it from a shell, with pipes for its standard
// streams (so its output is not a terminal).
struct ProgramRun {
  std::vector<std::string> arguments;  // arguments[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // added to this process's
  std::string standardInput;                                     // written, then closed
  std::string workingDirectory;
  std::chrono::milliseconds timeLimit{60000};

  // A signal sent once the program's standard output holds text and delay has passed since,
  // for an end that must come while the program waits somewhere.
  struct SignalOnOutput {
    std::string text;
    int signalNumber = 0;
    std::chrono::milliseconds delay{0};
  };
  std::optional<SignalOnOutput> signalOnOutput = std::nullopt;

  // Run by the unprivileged user "nobody" when this process is root (unprivileged_user.h).
  bool unprivileged = false;
  // Not 0: the most processes and threads the run's user may have (RLIMIT_NPROC), which binds
  // only an unprivileged user.
  unsigned processLimit = 0;
};

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;        // when it exited
  int terminatingSignal = 0;  // when a signal ended it
  bool timedOut = false;      // killed at the time limit
  // From the signal of signalOnOutput to the program's end, when it was sent.
  std::optional<std::chrono::milliseconds> signalToEnd;
};

ProgramResult RunProgram(const ProgramRun& run);

}  // namespace wavfeed::testing
