/*
 * Runs a command in a tmux pane of a given size and lets a test type into it, read its screen and
 * learn how it ended. Each request is a separate tmux client run that reaches the session's own
 * server through a socket in a private folder. The command's end comes by another way: the pane's
 * launcher is given three file paths, and WaitForEnd polls for the last of them and then reads all
 * three.
 */
#include "support/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/program_run.h"

namespace wavfeed::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* SESSION = "wavfeed";

// The pane's process is support/pane_launcher.pl.

constexpr const char* CONFIGURATION =
    "set -g status off\n"
    "set -g history-limit 10000\n"
    "set -g remain-on-exit on\n";

struct Run {
  int exitStatus = -1;
  std::string output;
};

// A test run from inside a tmux session must not look like a nested client to this server.
Run RunCommand(const std::vector<std::string>& arguments) {
  ProgramRun command;
  command.arguments = arguments;
  command.removedEnvironment = {"TMUX"};
  const ProgramResult result = RunProgram(command);
  return {result.exitStatus, result.standardOutput};
}

// Blank rows are kept, while the newline that ends the text adds no row of its own.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

// The launcher's arguments are positional: three file paths, then NAME=value for each variable to
// set, bare names for those to remove, and "--" before the command itself.
TmuxSession::TmuxSession(const PaneCommand& command) : socket_(dir_ / "socket") {
  std::ofstream(dir_ / "tmux.conf") << CONFIGURATION;
  std::vector<std::string> arguments = {"new-session", "-d",
                                        "-s",          SESSION,
                                        "-x",          std::to_string(command.columns),
                                        "-y",          std::to_string(command.rows)};
  if (!command.workingDirectory.empty()) {
    arguments.insert(arguments.end(), {"-c", command.workingDirectory});
  }
  arguments.insert(arguments.end(), {"perl", WAVFEED_TESTS_DIR "/support/pane_launcher.pl",
                                     dir_ / "before", dir_ / "after", dir_ / "end"});
  for (const auto& [name, value] : command.environment) {
    arguments.push_back(name + "=" + value);
  }
  arguments.insert(arguments.end(), command.removedEnvironment.begin(),
                   command.removedEnvironment.end());
  arguments.push_back("--");
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  // -f is an option of tmux itself, so it must stand before new-session. It takes effect because
  // this call starts the server.
  std::vector<std::string> withConfiguration = {"-f", dir_ / "tmux.conf"};
  withConfiguration.insert(withConfiguration.end(), arguments.begin(), arguments.end());
  Tmux(withConfiguration);
}

TmuxSession::~TmuxSession() {
  try {
    // Runs before the members are destroyed, while the socket's path is still valid. An exception
    // must not leave a destructor, so a failure is swallowed.
    Tmux({"kill-server"});
  } catch (const std::exception&) {
    // The server is gone already.
  }
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  // -S keeps the calls away from the user's own tmux server, and -u makes tmux use UTF-8 whatever
  // the locale says.
  std::vector<std::string> command = {"tmux", "-u", "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Run run = RunCommand(command);
  if (run.exitStatus != 0) {
    throw std::runtime_error("tmux " + arguments.front() + " failed");
  }
  return run.output;
}

void TmuxSession::SendText(const std::string& text) const {
  // With -l the text is typed letter by letter: "Enter" gives five letters here, but the key in
  // SendKeys.
  Tmux({"send-keys", "-t", SESSION, "-l", text});
}

void TmuxSession::SendKeys(const std::vector<std::string>& keyNames) const {
  std::vector<std::string> arguments = {"send-keys", "-t", SESSION};
  arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
  Tmux(arguments);
}

void TmuxSession::Resize(int columns, int rows) const {
  Tmux({"resize-window", "-t", SESSION, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> TmuxSession::Screen() const {
  return Lines(Tmux({"capture-pane", "-p", "-t", SESSION}));
}

std::string TmuxSession::ScreenText() const {
  std::string text;
  for (const std::string& row : Screen()) {
    text += row;
    text += '\n';
  }
  if (!text.empty()) {
    // Rows are joined by newlines with none at the end, so a text that spans rows is found only if
    // it holds the newline between them.
    text.pop_back();
  }
  return text;
}

std::vector<std::string> TmuxSession::History() const {
  const int historyRows =
      std::stoi(Tmux({"display-message", "-p", "-t", SESSION, "#{history_size}"}));
  // Without history there is no row -1 for the capture below to end at. That capture runs from the
  // oldest row to the one just above the visible screen.
  if (historyRows == 0) {
    return {};
  }
  return Lines(Tmux({"capture-pane", "-p", "-t", SESSION, "-S", "-", "-E", "-1"}));
}

PaneCursor TmuxSession::Cursor() const {
  std::istringstream position(
      Tmux({"display-message", "-p", "-t", SESSION, "#{cursor_y} #{cursor_x}"}));
  PaneCursor cursor;
  position >> cursor.row >> cursor.column;
  // tmux counts from 0 and PaneCursor from 1, so "0 4" becomes row 1, column 5.
  return {cursor.row + 1, cursor.column + 1};
}

bool TmuxSession::CursorShown() const {
  return Trimmed(Tmux({"display-message", "-p", "-t", SESSION, "#{cursor_flag}"})) == "1";
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The screen is looked at once even when limit is zero.
  do {
    if (ScreenText().find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::optional<PaneEnd> TmuxSession::WaitForEnd(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(dir_ / "end")) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  // The file "end" holds a wait status as a decimal number. It is looked for first, so it must be
  // the last of the three to be written, and hold its number once it exists.
  const int status = std::stoi(ReadFile(dir_ / "end"));
  PaneEnd end;
  // Tested first, because -1 & 127 is 127 and would pass for a signal.
  if (status == -1) {
    end.exitStatus = 127;  // the command could not be started
  } else if ((status & 127) != 0) {
    // The low seven bits are the signal and the next one marks a core dump: 139 is 128 + 11, so
    // signal 11. A plain exit has them all clear: 256 gives 256 >> 8 = 1.
    end.terminatingSignal = status & 127;
  } else {
    end.exitStatus = status >> 8;
  }
  end.ttySettingsBefore = Trimmed(ReadFile(dir_ / "before"));
  end.ttySettingsAfter = Trimmed(ReadFile(dir_ / "after"));
  return end;
}

}  // namespace wavfeed::testing
