#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace wavfeed::testing {

// A command to run on a real terminal: a pane of the given size.
struct PaneCommand {
  std::vector<std::string> arguments;  // arguments[0]: the program, a path or a name on PATH
  std::vector<std::pair<std::string, std::string>> environment;  // added to the pane's
  std::vector<std::string> removedEnvironment;                   // taken out of the pane's
  std::string workingDirectory;                                  // empty: the test's own
  int columns = 80;
  int rows = 25;
};

// How the command ended, and the pane terminal's settings as `stty -g` shows them just before
// the command started and just after it ended.
struct PaneEnd {
  int exitStatus = -1;        // when it exited
  int terminatingSignal = 0;  // when a signal ended it
  std::string ttySettingsBefore;
  std::string ttySettingsAfter;
};

// 1-based, as the program under test counts.
struct PaneCursor {
  int row = 0;
  int column = 0;
  bool operator==(const PaneCursor&) const = default;
};

// One command in one pane of a tmux server of its own (a private socket, no user
// configuration, no status line), so that tests can run side by side. The pane's process is a
// small launcher that records the terminal's settings, runs the command as its child, records
// how it ended and the settings again, and then stays, so that the screen keeps what the
// command left on it. The destructor ends the server and everything in it.
class TmuxSession {
 public:
  explicit TmuxSession(const PaneCommand& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types text as it is, character by character.
  void SendText(const std::string& text) const;
  // Presses keys by their tmux names: Enter, BSpace, Escape, Left, Up, Home, F1, C-c, C-z ...
  void SendKeys(const std::vector<std::string>& keyNames) const;
  void Resize(int columns, int rows) const;

  // The pane's rows, top to bottom, without trailing blanks.
  std::vector<std::string> Screen() const;
  // The screen's rows joined by "\n".
  std::string ScreenText() const;
  // The rows that scrolled off the top, oldest first.
  std::vector<std::string> History() const;
  PaneCursor Cursor() const;
  bool CursorShown() const;

  // Waits until text shows on the screen, up to limit; false when it never did.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until the command has ended, up to limit.
  std::optional<PaneEnd> WaitForEnd(
      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Runs one tmux command against this server and gives its standard output.
  std::string Tmux(const std::vector<std::string>& arguments) const;

 private:
  TempDir dir_;
  std::string socket_;
};

}  // namespace wavfeed::testing
