#include "program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "driver/driver_calls.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/resident_driver.h"
#include "host/files/played_file.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/machine/wait_work.h"
#include "host/process/program_end.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_state.h"
#include "host/text/printable_text.h"
#include "player/main_sequence.h"
#include "runtime/console/console.h"
#include "runtime/ends/program_end.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"

namespace wavfeed {
namespace {

using host::audio::ExitStatusOf;
using host::audio::Failure;

// One line of the program's own on standard error.
void SayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "wavfeed: %s\n", line.c_str());
}

// The driver's notices are the program's to print; the file it plays is the one the program's
// file layer opened.
host::audio::Expected<std::unique_ptr<host::audio::ResidentDriver>> LoadDriver(
    const host::audio::DriverSettings& settings, host::AddressSpace& memory,
    host::InterruptVectors& vectors, host::WaitWork& waitWork, const host::PlayedFile& playedFile) {
  host::audio::DriverHooks hooks;
  hooks.noticed = SayOnStandardError;
  return host::audio::ResidentDriver::Load(settings, memory, vectors, waitWork, playedFile,
                                           std::move(hooks));
}

// The end's messages, one line each. On the terminal the screen was drawn on, they begin on a
// row of their own rather than behind the last output.
void TellOnStandardError(const std::vector<std::string>& messages, bool screenEndsMidRow) {
  if (messages.empty()) {
    return;
  }
  if (screenEndsMidRow && host::terminal::SameTerminal(STDOUT_FILENO, STDERR_FILENO)) {
    std::fputc('\n', stderr);
  }
  for (const std::string& message : messages) {
    SayOnStandardError(message);
  }
}

}  // namespace

int RunProgram(int argc, char** argv, host::FileSystem& fileSystem) {
  auto settings = host::audio::ReadDriverSettingsFromEnvironment();
  if (const auto* refused = std::get_if<Failure>(&settings)) {
    SayOnStandardError(refused->sentence);
    return ExitStatusOf(*refused);
  }
  std::unique_ptr<host::AddressSpace> memory;
  try {
    memory = std::make_unique<host::AddressSpace>();
  } catch (const std::bad_alloc&) {
    std::fputs("Program too big", stdout);
    return runtime::EXIT_PROGRAM_TOO_BIG;
  }
  host::InterruptVectors vectors;
  host::WaitWork waitWork;
  host::PlayedFile playedFile(fileSystem);
  runtime::SampleFiles files(fileSystem, playedFile);
  std::unique_ptr<host::audio::ResidentDriver> residentDriver;
  // In lockstep no wait follows play time: once the driver has played out, the ticks pass.
  host::IdleSkippingTickSource ticks(waitWork);
  auto loaded = LoadDriver(*std::get<std::unique_ptr<host::audio::DriverSettings>>(settings),
                           *memory, vectors, waitWork, playedFile);
  if (const auto* failure = std::get_if<Failure>(&loaded)) {
    SayOnStandardError(failure->sentence);
    return ExitStatusOf(*failure);
  }
  residentDriver = std::get<std::unique_ptr<host::audio::ResidentDriver>>(std::move(loaded));

  std::unique_ptr<runtime::Console> console = runtime::OpenConsole(argc, argv);
  runtime::Machine machine(*memory, vectors, ticks, waitWork);
  driver::DriverCalls driverCalls(machine);
  player::PlayerServices services{*console, files, machine, driverCalls};
  host::ProgramEnd end;
  try {
    player::RunMainSequence(services);
  } catch (const host::ProgramEnd& programEnd) {
    end = programEnd;
  }
  files.CloseAll();
  const bool endsMidRow = !console->CursorAtRowStart();
  console->Restore();
  // Asked after the restore, so that a request cannot slip in between and be lost; and again
  // after the unload, since the driver's thread may meet a failure in its last Play.
  end = end.FollowedBy(runtime::EndForBreakRequest());
  const std::vector<Failure> unloadFailures =
      residentDriver->Unload(/*letSoundOut=*/end.IsNormal());
  end = end.FollowedBy(runtime::EndForBreakRequest());

  std::vector<std::string> messages;
  for (const runtime::ByteString& name : files.CreatedFiles()) {
    messages.push_back("\"" + host::text::PrintableText(name) +
                       "\" did not exist: it was created empty");
  }
  if (!end.failure.empty()) {
    messages.push_back(end.failure);
  }
  for (const Failure& failure : unloadFailures) {
    messages.push_back(failure.sentence);
    end.FailIfNormal(ExitStatusOf(failure));
  }
  // A screen that could not be written did not stop the sound; the run says so at its end.
  if (const std::optional<std::string> failure = console->ScreenFailure()) {
    messages.push_back(*failure);
    end.FailIfNormal(host::EXIT_OUTPUT_FAILED);
  }
  TellOnStandardError(messages, endsMidRow);
  if (end.signalNumber != 0) {
    host::terminal::EndProcessBySignal(end.signalNumber);
  }
  return end.exitStatus;
}

}  // namespace wavfeed
