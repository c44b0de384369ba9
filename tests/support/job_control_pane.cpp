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

// The job-control shell: python3 -c JOB_SHELL STATE_FOLDER PROGRAM ARGUMENTS..., every argument
// hex-encoded so that any bytes pass. It waits for STATE_FOLDER/go, records the terminal in
// "before", runs the program in the foreground, records "stopped-N" at its N-th stop and
// continues it (as fg does) once "continue-N" exists, and records "end" when it is over. A record
// is the settings, the non-blocking flag (1 or 0), and for a stop or the end the monotonic time
// in nanoseconds when the shell saw it and how the program ended.
constexpr const char* JOB_SHELL = R"(
import fcntl, os, resource, signal, subprocess, sys, time
state, arguments = sys.argv[1], [bytes.fromhex(a) for a in sys.argv[2:]]
def put(name, text):
    path = os.path.join(state, name)
    with open(path + '.part', 'w') as f:
        f.write(text)
    os.rename(path + '.part', path)
def terminal():
    try:
        settings = subprocess.run(['stty', '-g'], stdin=0, capture_output=True).stdout.decode().strip()
    except OSError:
        settings = ''
    try:
        nonblocking = 1 if fcntl.fcntl(0, fcntl.F_GETFL) & os.O_NONBLOCK else 0
    except OSError:
        nonblocking = -1
    return f'{settings}\n{nonblocking}\n'
def take_terminal(group):
    try:
        os.tcsetpgrp(0, group)
    except OSError:
        pass
for number in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP):
    signal.signal(number, signal.SIG_IGN)
own = os.getpgrp()
while not os.path.exists(os.path.join(state, 'go')):
    time.sleep(0.01)
put('before', terminal())
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    take_terminal(os.getpid())
    for number in range(1, signal.NSIG):
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    errors = os.open(os.path.join(state, 'stderr'), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(errors, 2)
    os.close(errors)
    try:
        os.execv(arguments[0], arguments)
    finally:
        os._exit(127)
try:
    os.setpgid(child, child)
except OSError:
    pass
take_terminal(child)
put('pid', f'{child}\n')
stops = 0
while True:
    _, status = os.waitpid(child, os.WUNTRACED)
    at = time.monotonic_ns()
    if not os.WIFSTOPPED(status):
        break
    take_terminal(own)
    stops += 1
    put(f'stopped-{stops}', terminal() + f'{at}\n')
    while not os.path.exists(os.path.join(state, f'continue-{stops}')):
        time.sleep(0.01)
    take_terminal(child)
    os.killpg(child, signal.SIGCONT)
take_terminal(own)
end = f'signal {os.WTERMSIG(status)}' if os.WIFSIGNALED(status) else f'exit {os.WEXITSTATUS(status)}'
put('end', terminal() + f'{at}\n{end}\n')
)";

}  // namespace

std::string Hex(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    hex += DIGITS[static_cast<unsigned char>(byte) >> 4];
    hex += DIGITS[static_cast<unsigned char>(byte) & 0xF];
  }
  return hex;
}

PaneProgram::PaneProgram(const PaneCommand& command) : pane_(UnderTheShell(command)) {
  pane_.Tmux({"pipe-pane", "-o", "-t", "wavfeed", "cat >> '" + (state_ / "output") + "'"});
  std::ofstream(state_ / "go");
}

PaneCommand PaneProgram::UnderTheShell(const PaneCommand& command) const {
  PaneCommand underTheShell = command;
  underTheShell.arguments = {"python3", "-c", JOB_SHELL, state_.path().string()};
  for (const std::string& argument : command.arguments) {
    underTheShell.arguments.push_back(Hex(argument));
  }
  return underTheShell;
}

std::optional<TerminalRecord> PaneProgram::Record(const std::string& name,
                                                  std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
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
    if (read && std::string(line).substr(0, foundSettings.size()) != foundSettings) {
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

void PaneProgram::WriteToTerminal(const std::string& text) const {
  const int fd = open(TerminalPath().c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write on the pane's terminal");
  }
  close(fd);
}

std::string PaneProgram::Output() const {
  std::string output = ReadWholeFile(state_ / "output");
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
