/*
 * Runs a command in a tmux pane under the job-control shell and talks to that shell through files
 * in the state_ folder. The constructor leaves a go file and Continue leaves continue-N files,
 * while Record, Pid, Output and StandardError read what the other side has written. Since files
 * are the only signal, the waiting is done by polling, mostly against a deadline.
 */
#include "support/job_control_pane.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/file_snapshot.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

// The job-control shell is support/job_control_shell.py.

}  // namespace

std::string Hex(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    // The cast matters where char is signed: byte 0xE9 must give 14 and 9, "e9", and not a
    // negative index.
    hex += DIGITS[static_cast<unsigned char>(byte) >> 4];
    hex += DIGITS[static_cast<unsigned char>(byte) & 0xF];
  }
  return hex;
}

// state_ is declared before pane_, so its folder already exists when UnderTheShell builds the
// pane's command. The pipe is set before go is made, because tmux passes on only what is written
// after pipe-pane.
PaneProgram::PaneProgram(const PaneCommand& command) : pane_(UnderTheShell(command)) {
  pane_.Tmux({"pipe-pane", "-o", "-t", "wavfeed", "cat >> '" + (state_ / "output") + "'"});
  std::ofstream(state_ / "go");
}

// Called while pane_ is still being constructed, so it may use state_ but not pane_. Hexadecimal
// arguments hold no space, quote or other character that a shell on the way could take apart.
PaneCommand PaneProgram::UnderTheShell(const PaneCommand& command) const {
  PaneCommand underTheShell = command;
  underTheShell.arguments = {"python3", WAVFEED_TESTS_DIR "/support/job_control_shell.py",
                             state_.path().string()};
  for (const std::string& argument : command.arguments) {
    underTheShell.arguments.push_back(Hex(argument));
  }
  return underTheShell;
}

std::optional<TerminalRecord> PaneProgram::Record(const std::string& name,
                                                  std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The file's presence is taken to mean that the record is complete, so it has to appear whole.
  while (!std::filesystem::exists(state_ / name)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::istringstream lines(ReadWholeFile(state_ / name));
  TerminalRecord record;
  std::string line;
  std::getline(lines, record.settings);
  std::getline(lines, line);
  record.nonblocking = std::stoi(line);
  // A record without a time and an ending, such as one of two lines, keeps atNs at 0 and ending
  // empty.
  if (std::getline(lines, line)) {
    record.atNs = std::stoll(line);
  }
  std::getline(lines, record.ending);
  return record;
}

pid_t PaneProgram::Pid() const {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(state_ / "pid") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // If no pid file came within the 10 s, the text is empty and std::stol throws
  // std::invalid_argument.
  return static_cast<pid_t>(std::stol(ReadWholeFile(state_ / "pid")));
}

std::string PaneProgram::TerminalPath() const {
  const std::string path = pane_.Tmux({"display-message", "-p", "-t", "wavfeed", "#{pane_tty}"});
  return path.substr(0, path.find('\n'));
}

void PaneProgram::Continue(int stop, const std::string& foundSettings) const {
  std::ofstream(state_ / ("continue-" + std::to_string(stop)));
  const std::string query = "stty -g -F " + TerminalPath();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    FILE* settings = popen(query.c_str(), "r");
    char line[512] = "";
    const bool read = settings != nullptr && std::fgets(line, sizeof line, settings) != nullptr;
    if (settings != nullptr) {
      pclose(settings);
    }
    // Only the leading part is compared, since the line from stty ends in a newline that
    // foundSettings lacks. An empty foundSettings matches any line, so the loop would then run its
    // full 10 s.
    if (read && std::string(line).substr(0, foundSettings.size()) != foundSettings) {
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

void PaneProgram::WriteToTerminal(const std::string& text) const {
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of this process.
  const int fd = open(TerminalPath().c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write on the pane's terminal");
  }
  close(fd);
}

std::string PaneProgram::Output() const {
  std::string output = ReadWholeFile(state_ / "output");
  // The output counts as complete when two reads 100 ms apart agree: reads of 10, 40 and 40 bytes
  // return at the third. The program should have gone quiet by then, as steady writing keeps the
  // loop going.
  for (std::string later;; output = later) {
    std::this_thread::sleep_for(100ms);
    later = ReadWholeFile(state_ / "output");
    if (later == output) {
      return output;
    }
  }
}

std::string PaneProgram::StandardError() const { return ReadWholeFile(state_ / "stderr"); }

}  // namespace wavfeed::testing
