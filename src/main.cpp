// wavfeed: plays a two-channel 16-bit PCM WAV file through the resident audio driver.

#include <cstdio>
#include <cstring>

#include "host/files/posix_file_system.h"
#include "host/process/process_start.h"
#include "program.h"

namespace {

constexpr const char* USAGE_TEXT =
    "Usage: wavfeed [FILE]\n"
    "Plays FILE, a two-channel 16-bit PCM WAV file, through the resident audio driver.\n"
    "With no FILE, asks for its name. A file literally named --help plays as ./--help.\n"
    "\n"
    "The driver's settings come from the environment:\n"
    "  WAVFEED_OUTPUT   device (default), null, or a path ending in .wav to capture to\n"
    "  WAVFEED_PACE     realtime (default) or lockstep\n"
    "  WAVFEED_BUFFERS  SSSS:PPPP, buffer 1's segment and paragraphs per buffer (9000:0400)\n"
    "  WAVFEED_STATUS   SSSS:OOOO, where the driver's status block lies\n"
    "  WAVFEED_FIRST    0 to 255, the buffer number before playback starts\n"
    "  WAVFEED_DRIVER   none, to run with no driver resident\n"
    "  WAVFEED_REPORT   a path for a JSON summary of the playback\n";

bool TailIs(int argc, char** argv, const char* text) {
  return argc == 2 && std::strcmp(argv[1], text) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  wavfeed::host::SecureProcessStart();
  if (TailIs(argc, argv, "--help") || TailIs(argc, argv, "-h")) {
    std::fputs(USAGE_TEXT, stdout);
    return 0;
  }
  if (TailIs(argc, argv, "--version")) {
    std::puts("wavfeed " WAVFEED_VERSION);
    return 0;
  }
  wavfeed::host::PosixFileSystem fileSystem;
  return wavfeed::RunProgram(argc, argv, fileSystem);
}
