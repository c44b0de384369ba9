// wavfeed: plays a two-channel 16-bit PCM WAV file through the resident audio driver.
//
// This file puts the machine together (the address space, the interrupt vectors, the tick
// clock, the resident driver on vector 0x64, the console, the files), runs the program once and
// releases everything on whichever way it ends.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <variant>

#include "driver/audio_driver.h"
#include "host/audio/driver_settings.h"
#include "host/audio/resident_driver.h"
#include "host/files/posix_file_system.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "player/main_sequence.h"
#include "runtime/console/console.h"
#include "runtime/files/program_end.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"

namespace {

constexpr int EXIT_BAD_SETTING = 2;
constexpr int EXIT_PROGRAM_TOO_BIG = 7;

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

[[noreturn]] void EndBySignal(int signalNumber) {
  std::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signalNumber);
  std::_Exit(128 + signalNumber);
}

int Play(int argc, char** argv) {
  using namespace wavfeed;

  auto settings = host::audio::ReadDriverSettingsFromEnvironment();
  if (const auto* error = std::get_if<host::audio::SettingsError>(&settings)) {
    std::fprintf(stderr, "wavfeed: %s\n", error->message.c_str());
    return EXIT_BAD_SETTING;
  }

  std::unique_ptr<host::AddressSpace> memory;
  try {
    memory = std::make_unique<host::AddressSpace>();
  } catch (const std::bad_alloc&) {
    std::fputs("Program too big", stdout);
    return EXIT_PROGRAM_TOO_BIG;
  }
  host::InterruptVectors vectors;
  host::MonotonicTickSource ticks;
  host::audio::ResidentDriver residentDriver(
      *std::get<std::unique_ptr<host::audio::DriverSettings>>(settings), *memory, vectors);

  std::unique_ptr<runtime::Console> console = runtime::OpenConsole(argc, argv);
  host::PosixFileSystem fileSystem;
  runtime::SampleFiles files(fileSystem);
  runtime::Machine machine(*memory, vectors, ticks);
  driver::AudioDriver audioDriver(machine);
  player::PlayerServices services{*console, files, machine, audioDriver};

  runtime::ProgramEnd end;
  try {
    player::RunMainSequence(services);
  } catch (const runtime::ProgramEnd& programEnd) {
    end = programEnd;
  }
  // A break request that came after the last point that tests it still ends the run the way
  // the user asked, once the run's own end has happened.
  const int signalNumber = end.signalNumber != 0 ? end.signalNumber : console->PendingBreakSignal();
  const bool playedToTheEnd = end.exitStatus == runtime::EXIT_NORMAL_END && signalNumber == 0;

  files.CloseAll();
  console->Restore();
  residentDriver.Unload(/*letSoundOut=*/playedToTheEnd);
  if (signalNumber != 0) {
    EndBySignal(signalNumber);
  }
  return end.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  if (TailIs(argc, argv, "--help") || TailIs(argc, argv, "-h")) {
    std::fputs(USAGE_TEXT, stdout);
    return 0;
  }
  if (TailIs(argc, argv, "--version")) {
    std::puts("wavfeed " WAVFEED_VERSION);
    return 0;
  }
  return Play(argc, argv);
}
