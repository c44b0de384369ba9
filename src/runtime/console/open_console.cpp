#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "host/terminal/cursor_report.h"
#include "host/terminal/escape_sequences.h"
#include "host/terminal/fatal_signals.h"
#include "host/terminal/key_source.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_size.h"
#include "host/terminal/terminal_state.h"
#include "runtime/console/command_tail.h"
#include "runtime/console/console.h"
#include "runtime/console/line_stream.h"
#include "runtime/console/screen_console.h"
#include "runtime/console/terminal_drawing.h"

namespace wavfeed::runtime {
namespace {

namespace terminal = host::terminal;

// Long enough for a terminal across a slow link to answer; a terminal that never answers
// costs the program this much at its start.
constexpr std::chrono::milliseconds CURSOR_REPORT_WAIT{200};

// The screen a stream of lines stands for.
constexpr TerminalSize STREAM_SCREEN{80, 25};

bool Readable(int fd) { return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

// Where the terminal's answer to the cursor query can be read: from the keys' terminal when
// the screen is drawn on the same one, or from the screen's own terminal when the keys come
// from elsewhere and it was opened for reading too (both are then in key mode); -1 otherwise.
int CursorAnswerFd(bool keysFromTerminal) {
  if (keysFromTerminal) {
    return terminal::SameTerminal(STDIN_FILENO, STDOUT_FILENO) ? STDIN_FILENO : -1;
  }
  return Readable(STDOUT_FILENO) ? STDOUT_FILENO : -1;
}

void PutTerminalBackAtExit() { terminal::PutTerminalBackOnce(); }

}  // namespace

std::unique_ptr<Console> OpenConsole(int argc, char** argv) {
  const bool keysFromTerminal = isatty(STDIN_FILENO) == 1;
  const bool screenOnTerminal = isatty(STDOUT_FILENO) == 1;
  // A terminal that takes no escape sequences is written the stream of lines, as a file is,
  // and is never asked where its cursor is; its keys are read in key mode all the same.
  const bool drawOnTerminal =
      screenOnTerminal && terminal::TakesEscapeSequences(std::getenv("TERM"));
  const int modeFd = keysFromTerminal ? STDIN_FILENO : (screenOnTerminal ? STDOUT_FILENO : -1);

  terminal::AdoptTerminal(modeFd, drawOnTerminal ? STDOUT_FILENO : -1);
  static const bool safetyNetInstalled = std::atexit(PutTerminalBackAtExit) == 0;
  static_cast<void>(safetyNetInstalled);
  terminal::InstallSignalHandlers();
  terminal::InstallFatalSignalHandlers();
  terminal::EnterKeyMode();

  ScreenConsole::Parts parts;
  parts.commandTail = CommandTail(argc, argv);
  parts.holdsTerminal = true;
  std::string typedAhead;
  if (drawOnTerminal) {
    parts.size = terminal::ReadTerminalSize(STDOUT_FILENO).value_or(TerminalSize{});
    parts.start = {parts.size.rows, 1};
    if (const int answerFd = CursorAnswerFd(keysFromTerminal); answerFd >= 0) {
      terminal::CursorReport report =
          terminal::QueryCursorPosition(answerFd, STDOUT_FILENO, CURSOR_REPORT_WAIT);
      if (report.position) {
        parts.start = *report.position;
      }
      if (answerFd == STDIN_FILENO) {
        typedAhead = std::move(report.otherBytes);
      }
    }
    parts.sink = std::make_unique<TerminalDrawing>(STDOUT_FILENO);
    parts.sizeFd = STDOUT_FILENO;
  } else {
    parts.size = STREAM_SCREEN;
    parts.sink = std::make_unique<LineStream>(STDOUT_FILENO);
  }
  parts.keys = keysFromTerminal ? terminal::OpenTerminalKeys(STDIN_FILENO, std::move(typedAhead))
                                : terminal::OpenStreamKeys(STDIN_FILENO);
  return std::make_unique<ScreenConsole>(std::move(parts));
}

}  // namespace wavfeed::runtime
