#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/failure.h"
#include "host/audio/outputs/output_table.h"

namespace wavfeed::host::audio {

enum class Pace {
  REALTIME,  // each buffer lasts bufferBytes / (4 x rate) seconds
  LOCKSTEP,  // no clock: a buffer plays as soon as the program has refilled it
};

// Where the driver keeps its status block when its setting does not say: low in conventional
// memory, where a driver loaded before the program would sit, well away from the default buffers.
inline constexpr std::uint16_t DEFAULT_STATUS_SEGMENT = 0x0D00;
inline constexpr std::uint16_t DEFAULT_STATUS_OFFSET = 0x0000;
inline constexpr std::uint16_t DEFAULT_BUFFER1_SEGMENT = 0x9000;
inline constexpr std::uint16_t DEFAULT_PARAGRAPHS = 0x0400;

// The resident driver's settings, read once when it loads from the environment. Each one's
// variable, default, accepted form and help line are written once, in the table behind Setting:
// --help, the refusal messages and the advice that names a setting all come from it. The status
// block, the two buffers and the program's own memory (PROGRAM_DATA_SEGMENT) may not overlap
// one another, and the report may not name the capture's file.
struct DriverSettings {
  bool resident = true;  // false: no handler on vector 0x64 (Setting::DRIVER says none)
  OutputKind output = OutputKind::DEVICE;
  std::string capturePath;  // the WAV file, for OutputKind::CAPTURE
  // The sink of a PulseAudio server or the ALSA device, whichever output plays (Setting::DEVICE);
  // empty: the sound system's own choice (for PulseAudio, PULSE_SINK or the default sink).
  std::string deviceName;
  Pace pace = Pace::REALTIME;
  std::uint16_t buffer1Segment = DEFAULT_BUFFER1_SEGMENT;
  std::uint16_t paragraphs = DEFAULT_PARAGRAPHS;  // per buffer; buffer 2 follows buffer 1
  std::uint16_t statusSegment = DEFAULT_STATUS_SEGMENT;
  std::uint16_t statusOffset = DEFAULT_STATUS_OFFSET;
  std::uint8_t firstBufferNumber = 0;  // the buffer-number byte before the start call
  std::string reportPath;              // empty: no report

  bool operator==(const DriverSettings&) const = default;
};

// The driver's settings, in the order they are read and listed.
enum class Setting { OUTPUT, DEVICE, PACE, BUFFERS, STATUS, FIRST, DRIVER, REPORT };

// The environment variable that holds a setting. A message that advises a
// setting names it through this, so that the name is written once.
const char* VariableName(Setting setting);

// How the command line gives a setting, for the run it starts: --NAME=VALUE or --NAME VALUE, and
// -L VALUE where it has a letter; a flag takes no value and gives the setting flagValue. The
// option sets the setting's variable before the driver loads, so it wins over the environment.
struct SettingOption {
  const char* spelling;   // as --help shows it after its "--": "output=OUTPUT"; no "=": a flag
  char letter;            // the short form's letter; '\0': none
  const char* flagValue;  // the value a flag gives; nullptr for an option that takes one
};

struct SettingOptionEntry {
  const char* variable;  // the variable the option sets
  SettingOption option;
};

// Every setting's option, in the order --help lists them.
std::vector<SettingOptionEntry> SettingOptions();

// The settings' part of --help: one entry a setting, its option, its variable, what it takes and
// its default, each line indented by two blanks and no longer than 80 columns.
std::string SettingsHelp();

// The value of an environment variable, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads every setting of the driver through lookup. An unset variable keeps its default; a set
// one must hold an accepted value (the empty text is none), else the first malformed variable
// gives the failure (SETTING_REFUSED), whose sentence names it and the accepted form. Whether the
// report names the capture's file is asked of the file system, which nothing here changes.
Expected<DriverSettings> ParseDriverSettings(const EnvironmentLookup& lookup);

// The same, from the process's environment.
Expected<std::unique_ptr<DriverSettings>> ReadDriverSettingsFromEnvironment();

}  // namespace wavfeed::host::audio
