#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace wavfeed::testing {

// One run of a program as a user would start it from a shell, with pipes for its standard
// streams (so its output is not a terminal).
struct ProgramRun {
  std::vector<std::string> arguments;  // arguments[0] is the program's path
  std::vector<std::pair<std::string, std::string>> environment;  // added to this process's
  std::string standardInput;  // written, then closed
  std::string workingDirectory;
  std::chrono::milliseconds timeLimit{60000};
};

struct ProgramResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;         // when it exited
  int terminatingSignal = 0;   // when a signal ended it
  bool timedOut = false;       // killed at the time limit
};

ProgramResult RunProgram(const ProgramRun& run);

}  // namespace wavfeed::testing
