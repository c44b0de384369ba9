// wavfeed: plays a two-channel 16-bit PCM WAV file through the resident audio driver.

#include <sys/stat.h>

#include <cstdio>

#include "command_line.h"
#include "host/files/posix_file_system.h"
#include "host/process/process_start.h"
#include "program.h"
#include "runtime/ends/program_end.h"

namespace {

constexpr const char* USAGE_TEXT =
    "Usage: wavfeed [FILE]\n"
    "Plays FILE, a two-channel 16-bit PCM WAV file, through the resident audio driver.\n"
    "With no FILE, asks for its name; FILE - reads the file from standard input.\n"
    "One file is played per run: a name with blanks may be typed unquoted when that file\n"
    "exists, and a file whose name begins with - plays as ./-name.\n"
    "\n"
    "The driver's settings come from the environment:\n"
    "  WAVFEED_OUTPUT   device (default: a PulseAudio server, else ALSA), pulse, alsa,\n"
    "                   null, or a path ending in .wav to capture to\n"
    "  WAVFEED_DEVICE   the PulseAudio sink or ALSA device to play on\n"
    "  WAVFEED_PACE     realtime (default) or lockstep\n"
    "  WAVFEED_BUFFERS  SSSS:PPPP, buffer 1's segment and paragraphs per buffer (9000:0400)\n"
    "  WAVFEED_STATUS   SSSS:OOOO, where the driver's status block lies\n"
    "  WAVFEED_FIRST    0 to 255, the buffer number before playback starts\n"
    "  WAVFEED_DRIVER   none, to run with no driver resident\n"
    "  WAVFEED_REPORT   a path for a JSON summary of the playback\n"
    "\n"
    "Exit status: 0 played to the end; 1 the file was refused; 2 a usage error or a\n"
    "malformed setting; 3 an output failed (the sound output, the capture, the report or\n"
    "the screen); N run-time error N; ended by the signal for Ctrl+C, SIGTERM, SIGHUP.\n";

bool NamesSomething(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  wavfeed::host::SecureProcessStart();
  const wavfeed::Command command = wavfeed::ReadCommandLine(argc, argv, NamesSomething);
  switch (command.kind) {
    case wavfeed::CommandKind::HELP:
      std::fputs(USAGE_TEXT, stdout);
      return 0;
    case wavfeed::CommandKind::VERSION:
      std::puts("wavfeed " WAVFEED_VERSION);
      return 0;
    case wavfeed::CommandKind::USAGE_ERROR:
      std::fprintf(stderr, "wavfeed: %s\n", command.usageError.c_str());
      return wavfeed::runtime::EXIT_USAGE_ERROR;
    case wavfeed::CommandKind::PLAY:
      break;
  }
  wavfeed::host::PosixFileSystem fileSystem;
  return wavfeed::RunProgram(argc, argv, fileSystem);
}
