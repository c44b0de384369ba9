// wavfeed: plays a two-channel 16-bit PCM WAV file through the resident audio driver.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "command_line.h"
#include "host/audio/outputs/device_listing.h"
#include "host/audio/resident/setting_table.h"
#include "host/files/posix_file_system.h"
#include "host/process/process_start.h"
#include "host/process/program_end.h"
#include "program.h"

namespace {

// Printed first of three parts: it stops at the colon because the settings' own help text goes
// right behind it, then USAGE_TAIL.
constexpr const char* USAGE_HEAD =
    "Usage: wavfeed [OPTION]... [--] [FILE]\n"
    "Plays FILE, a two-channel 16-bit PCM WAV file, through the resident audio\n"
    "driver. With no FILE, asks for its name; FILE - reads the file from standard\n"
    "input. One file is played per run: a name with blanks may be typed unquoted\n"
    "when that file exists. -- ends the options, so that a name behind it may begin\n"
    "with - (wavfeed -- -x.wav); ./-x.wav works too.\n"
    "\n"
    "  -h, --help                    print this help\n"
    "      --version                 print the version\n"
    "      --list-devices            list the names --device takes on each system\n"
    "\n"
    "The driver's settings, as options or as the environment variables beside them;\n"
    "an option wins over its variable:\n";

// Begins with a blank line to set the exit statuses apart from the settings list printed before
// it.
constexpr const char* USAGE_TAIL =
    "\n"
    "Exit status: 0 played to the end; 1 the file was refused; 2 a usage error or a\n"
    "malformed setting; 3 an output failed (the sound output, the capture, the\n"
    "report or the screen); N run-time error N; ended by the signal for Ctrl+C,\n"
    "SIGTERM, SIGHUP.\n";

constexpr const char* TERMINAL_INPUT_REFUSAL =
    "wavfeed: - reads the file from standard input, which is this terminal: pipe the file in "
    "(wavfeed - < song.wav)\n";

// Handed to ReadCommandLine as its test for an existing path. A directory or a device counts too;
// stat follows links, so a dangling link does not, and neither does a path that stat fails on for
// another reason, such as a directory that may not be searched.
bool NamesSomething(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  wavfeed::host::SecureProcessStart();
  wavfeed::Command command = wavfeed::ReadCommandLine(argc, argv, NamesSomething);
  // Each kind but PLAY ends the program inside the switch, before the environment is changed or a
  // file system is made.
  switch (command.kind) {
    case wavfeed::CommandKind::HELP:
      std::fputs(USAGE_HEAD, stdout);
      std::fputs(wavfeed::host::audio::SettingsHelp().c_str(), stdout);
      std::fputs(USAGE_TAIL, stdout);
      return 0;
    case wavfeed::CommandKind::VERSION:
      std::puts("wavfeed " WAVFEED_VERSION);
      return 0;
    case wavfeed::CommandKind::LIST_DEVICES:
      std::fputs(wavfeed::host::audio::DeviceListing().c_str(), stdout);
      return 0;
    case wavfeed::CommandKind::USAGE_ERROR:
      std::fprintf(stderr, "wavfeed: %s\n", command.usageError.c_str());
      return wavfeed::host::EXIT_USAGE_ERROR;
    case wavfeed::CommandKind::PLAY:
      break;
  }
  // The terminal in raw mode has no end of input: its keys would be read as the file's bytes,
  // and Ctrl+D would not end it.
  if (command.readsStandardInput && isatty(STDIN_FILENO) == 1) {
    // Only a terminal is turned away: with a pipe or a redirected file isatty gives 0 and the run
    // goes on.
    std::fputs(TERMINAL_INPUT_REFUSAL, stderr);
    return wavfeed::host::EXIT_USAGE_ERROR;
  }
  // Has to come before RunProgram, which is not handed the settings: the environment carries the
  // options to it.
  wavfeed::PutSettingsInEnvironment(command.settings);
  wavfeed::host::PosixFileSystem fileSystem;
  // command and fileSystem are locals of main, so the argument array and the file system outlive
  // the whole run; the result becomes the exit status.
  return wavfeed::RunProgram(command.Argc(), command.argv.data(), fileSystem);
}
