#include "program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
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
  std::unique_ptr<host::audio::ResidentDriver> residentDriver;
  try {
    residentDriver = std::make_unique<host::audio::ResidentDriver>(
        *std::get<std::unique_ptr<host::audio::DriverSettings>>(settings), *memory, vectors,
        [](const std::string&) {});
  } catch (const host::audio::DriverLoadError& error) {
    std::fprintf(stderr, "wavfeed: %s\n", error.what());
    return EXIT_OUTPUT_FAILED;
  }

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
  const auto outputFailure = residentDriver->Unload(/*letSoundOut=*/playedToTheEnd);
  if (signalNumber != 0) {
    host::terminal::EndProcessBySignal(signalNumber);
  }
  if (outputFailure) {
    std::fprintf(stderr, "wavfeed: %s\n", outputFailure->c_str());
    if (end.exitStatus == runtime::EXIT_NORMAL_END) {
      return EXIT_OUTPUT_FAILED;
    }
  }
  return end.exitStatus;
}

}  // namespace wavfeed
