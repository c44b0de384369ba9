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

#include "driver/audio_driver.h"
#include "host/audio/driver_settings.h"
#include "host/audio/resident_driver.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/process/break_request.h"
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

using host::audio::DriverFailure;

int ExitStatusOf(const DriverFailure& failure) {
  return failure.kind == DriverFailure::Kind::SETTING_REFUSED ? runtime::EXIT_USAGE_ERROR
                                                              : runtime::EXIT_OUTPUT_FAILED;
}

// The driver's failures while the run goes on end it as a break request does, with their
// sentence and status; the file it plays to is the one the program opened.
std::unique_ptr<host::audio::ResidentDriver> LoadDriver(const host::audio::DriverSettings& settings,
                                                        host::AddressSpace& memory,
                                                        host::InterruptVectors& vectors,
                                                        const runtime::SampleFiles& files) {
  return std::make_unique<host::audio::ResidentDriver>(
      settings, memory, vectors,
      [](const DriverFailure& failure) {
        host::RaiseBreakRequestForFailure(failure.sentence, ExitStatusOf(failure));
      },
      [&files]() -> std::optional<host::audio::PlayedFile> {
        if (!files.LastOpened()) {
          return std::nullopt;
        }
        return host::audio::PlayedFile{files.LastOpened()->name, files.LastOpened()->identity};
      });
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
    std::fprintf(stderr, "wavfeed: %s\n", message.c_str());
  }
}

}  // namespace

int RunProgram(int argc, char** argv, host::FileSystem& fileSystem) {
  auto settings = host::audio::ReadDriverSettingsFromEnvironment();
  if (const auto* error = std::get_if<host::audio::SettingsError>(&settings)) {
    std::fprintf(stderr, "wavfeed: %s\n", error->message.c_str());
    return runtime::EXIT_USAGE_ERROR;
  }
  std::unique_ptr<host::AddressSpace> memory;
  try {
    memory = std::make_unique<host::AddressSpace>();
  } catch (const std::bad_alloc&) {
    std::fputs("Program too big", stdout);
    return runtime::EXIT_PROGRAM_TOO_BIG;
  }
  host::InterruptVectors vectors;
  runtime::SampleFiles files(fileSystem);
  std::unique_ptr<host::audio::ResidentDriver> residentDriver;
  // In lockstep no wait follows play time: once the driver has played out, the ticks pass.
  host::IdleSkippingTickSource ticks([&residentDriver] { return residentDriver->PlayedOut(); });
  try {
    residentDriver = LoadDriver(*std::get<std::unique_ptr<host::audio::DriverSettings>>(settings),
                                *memory, vectors, files);
  } catch (const host::audio::DriverLoadError& error) {
    std::fprintf(stderr, "wavfeed: %s\n", error.what());
    return runtime::EXIT_OUTPUT_FAILED;
  }

  std::unique_ptr<runtime::Console> console = runtime::OpenConsole(argc, argv);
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
  const bool endsMidRow = !console->CursorAtRowStart();
  console->Restore();
  // Asked after the restore, so that a request cannot slip in between and be lost; and again
  // after the unload, since the driver's thread may meet a failure in its last Play.
  end = end.FollowedBy(runtime::EndForBreakRequest());
  const std::vector<DriverFailure> unloadFailures =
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
  for (const DriverFailure& failure : unloadFailures) {
    messages.push_back(failure.sentence);
    end.FailIfNormal(ExitStatusOf(failure));
  }
  // A screen that could not be written did not stop the sound; the run says so at its end.
  if (const std::optional<std::string> failure = console->OutputFailure()) {
    messages.push_back(*failure);
    end.FailIfNormal(runtime::EXIT_OUTPUT_FAILED);
  }
  TellOnStandardError(messages, endsMidRow);
  if (end.signalNumber != 0) {
    host::terminal::EndProcessBySignal(end.signalNumber);
  }
  return end.exitStatus;
}

}  // namespace wavfeed
