#include "program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "driver/audio_driver.h"
#include "host/audio/driver_settings.h"
#include "host/audio/resident_driver.h"
#include "host/machine/address_space.h"
#include "host/machine/interrupt_vectors.h"
#include "host/machine/tick_clock.h"
#include "host/terminal/break_request.h"
#include "host/terminal/printable_text.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminal_state.h"
#include "player/main_sequence.h"
#include "runtime/console/console.h"
#include "runtime/ends/program_end.h"
#include "runtime/files/sample_files.h"
#include "runtime/machine/machine.h"
#include "sample_name_recorder.h"

namespace wavfeed {
namespace {

constexpr int EXIT_BAD_SETTING = 2;
constexpr int EXIT_PROGRAM_TOO_BIG = 7;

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
  // A sound output lost while playing ends the run as a break request does, with its sentence.
  // The stream is named after the sample file, which is open by the time the driver starts.
  SampleNameRecorder sampleFileSystem(fileSystem);
  std::unique_ptr<host::audio::ResidentDriver> residentDriver;
  try {
    residentDriver = std::make_unique<host::audio::ResidentDriver>(
        *std::get<std::unique_ptr<host::audio::DriverSettings>>(settings), *memory, vectors,
        [](const std::string& reason) { host::terminal::RaiseBreakRequestForFailure(reason); },
        [&sampleFileSystem] { return sampleFileSystem.SampleName(); });
  } catch (const host::audio::DriverLoadError& error) {
    std::fprintf(stderr, "wavfeed: %s\n", error.what());
    return runtime::EXIT_OUTPUT_FAILED;
  }

  std::unique_ptr<runtime::Console> console = runtime::OpenConsole(argc, argv);
  runtime::SampleFiles files(sampleFileSystem);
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
  // A break request that came after the last point that tests it still ends the run the way
  // it asked, once the run's own end has happened. Asked after the restore, so that a request
  // cannot slip in between and be lost. A signal ends the run whatever else ended it; a failure
  // turns only a normal end into its own.
  const runtime::ProgramEnd requested = runtime::EndForBreakRequest();
  const bool endedNormally = end.exitStatus == runtime::EXIT_NORMAL_END && end.signalNumber == 0;
  if ((end.signalNumber == 0 && requested.signalNumber != 0) ||
      (endedNormally && !requested.failure.empty())) {
    end = requested;
  }
  const bool playedToTheEnd = end.exitStatus == runtime::EXIT_NORMAL_END && end.signalNumber == 0;
  // What failed as the output closed (a capture's header) fails an end that was normal.
  if (auto closingFailure = residentDriver->Unload(/*letSoundOut=*/playedToTheEnd);
      closingFailure && end.failure.empty()) {
    if (end.exitStatus == runtime::EXIT_NORMAL_END && end.signalNumber == 0) {
      end.exitStatus = runtime::EXIT_OUTPUT_FAILED;
    }
    end.failure = *std::move(closingFailure);
  }
  std::vector<std::string> messages;
  for (const runtime::ByteString& name : files.CreatedFiles()) {
    messages.push_back("\"" + host::terminal::PrintableText(name) +
                       "\" did not exist: it was created empty");
  }
  if (!end.failure.empty()) {
    messages.push_back(end.failure);
  }
  // A screen that could not be written did not stop the sound; the run says so at its end, and
  // a run that would have been a success is not one.
  if (std::optional<std::string> failure = console->OutputFailure()) {
    messages.push_back(*std::move(failure));
    if (end.exitStatus == runtime::EXIT_NORMAL_END) {
      end.exitStatus = runtime::EXIT_OUTPUT_FAILED;
    }
  }
  TellOnStandardError(messages, endsMidRow);
  if (end.signalNumber != 0) {
    host::terminal::EndProcessBySignal(end.signalNumber);
  }
  return end.exitStatus;
}

}  // namespace wavfeed
