#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace wavfeed::testing {

// How the job-control shell found the terminal at one moment: its settings as `stty -g` shows
// them, whether its file was non-blocking, and for a stop or the end the monotonic time in
// nanoseconds when the shell saw it and how the program ended ("exit 0", "signal 2").
struct TerminalRecord {
  std::string settings;
  int nonblocking = -1;
  std::int64_t atNs = 0;
  std::string ending;
};

// A command in a tmux pane under a small job-control shell, as a shell runs a job: in a process
// group of its own in the terminal's foreground, with the default signal dispositions, no core
// dump, and its standard error in a file. The shell records the terminal before the command
// starts ("before"), whenever it stops ("stopped-N"; it is continued, as fg does, by Continue),
// and when it has ended ("end"); tmux records every byte the command writes to the terminal.
// command.arguments is the command; the rest of command is the pane's, as TmuxSession takes it.
class PaneProgram {
 public:
  explicit PaneProgram(const PaneCommand& command);

  const TmuxSession& pane() const { return pane_; }

  // The record of that name once the shell has made it, waiting up to limit.
  std::optional<TerminalRecord> Record(
      const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  pid_t Pid() const;

  // As fg after the program's stop-th stop; returns once the program has taken the terminal
  // out of the settings it was found in again, so that keys typed next are not echoed by it.
  void Continue(int stop, const std::string& foundSettings) const;

  // Writes text on the pane's terminal, as another program there would (a shell's job notice).
  void WriteToTerminal(const std::string& text) const;

  // Every byte the program has written to the terminal, once tmux has passed on all of them.
  std::string Output() const;

  // What the program wrote to its standard error.
  std::string StandardError() const;

 private:
  PaneCommand UnderTheShell(const PaneCommand& command) const;
  std::string TerminalPath() const;

  TempDir state_;
  TmuxSession pane_;
};

// The bytes as lower-case hexadecimal digits, two a byte.
std::string Hex(const std::string& bytes);

}  // namespace wavfeed::testing
