#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wavfeed::testing {

// The one way the tests start other programs (the program under test, sound servers, tmux,
// the tools that write sample files): everything the child needs is laid out before the fork,
// so that between fork and exec it calls only what is safe there, however many threads the
// test runs. A program is found on PATH unless its name holds a slash. Its environment is this
// process's, with the additions set and the removals taken out.

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// One run of a program as a user would start it from a shell, with pipes for its standard
// streams (so its output is not a terminal), to its end.
struct ProgramRun {
  std::vector<std::string> arguments;  // arguments[0] is the program
  EnvironmentAdditions environment;    // added to this process's
  std::string standardInput;           // written, then closed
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

  // Run by the unprivileged user "nobody" when this process is root (unprivileged_user.h), from
  // a copy of the program that user may reach, under the name arguments[0] gives. The working
  // directory and the files the run reads must be where that user may reach them.
  bool unprivileged = false;
  // Not 0: the most processes and threads the run's user may have (RLIMIT_NPROC), which binds
  // only an unprivileged user.
  unsigned processLimit = 0;
  // Set: the largest file the run may write, in bytes (RLIMIT_FSIZE), with SIGXFSZ ignored, so
  // that a write past it fails (EFBIG) as a write onto a full disk does.
  std::optional<std::uint64_t> fileSizeLimitBytes = std::nullopt;
  // Variables taken out of this process's environment for the run.
  std::vector<std::string> removedEnvironment = {};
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

// A program started in the background, its standard input /dev/null and its output and error
// going to files. It is told to end (SIGTERM) should this process die first. Once reaped, its
// pid may belong to another process and is never signalled again.
struct StartedProcess {
  pid_t pid = -1;
  bool reaped = false;
};

// Throws std::runtime_error when the program cannot be started.
StartedProcess StartProgram(const std::vector<std::string>& arguments,
                            const EnvironmentAdditions& environment, const std::string& outputPath,
                            const std::string& errorPath);
// Reaps the process when it has ended; true then.
bool HasExited(StartedProcess& process);
// SIGTERM first, so that the process ends in order; SIGKILL if it has not gone within limit.
void EndProcess(StartedProcess& process, std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace wavfeed::testing
