#include "program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "driver/audio_driver.h"
#include "host/audio/driver_settings.h"
#include "host/audio/resident_driver.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/terminal/terminal_signals.h"
#include "player/main_sequence.h"
#include "runtime/console/console.h"
#include "runtime/files/program_end.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"

namespace wavfeed {
namespace {

constexpr int EXIT_BAD_SETTING = 2;
constexpr int EXIT_OUTPUT_FAILED = 3;
constexpr int EXIT_PROGRAM_TOO_BIG = 7;

}  // namespace

int RunProgram(int argc, char** argv, host::FileSystem& fileSystem) {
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
  files.CloseAll();
  console->Restore();
  // A break request that came after the last point that tests it still ends the run the way
  // the user asked, once the run's own end has happened. Asked after the restore, so that a
  // request cannot slip in between and be lost.
  const int signalNumber = end.signalNumber != 0 ? end.signalNumber : console->PendingBreakSignal();
  const bool playedToTheEnd = end.exitStatus == runtime::EXIT_NORMAL_END && signalNumber == 0;
  residentDriver.Unload(/*letSoundOut=*/playedToTheEnd);
  // A screen that could not be written did not stop the sound; the run says so at its end, and
  // a run that would have been a success is not one.
  int exitStatus = end.exitStatus;
  if (const std::optional<std::string> failure = console->OutputFailure()) {
    std::fprintf(stderr, "wavfeed: %s\n", failure->c_str());
    if (exitStatus == runtime::EXIT_NORMAL_END) {
      exitStatus = EXIT_OUTPUT_FAILED;
    }
  }
  if (signalNumber != 0) {
    host::terminal::EndProcessBySignal(signalNumber);
  }
  return exitStatus;
}

}  // namespace wavfeed
