#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/audio/failure.h"
#include "host/audio/outputs/output_table.h"

namespace wavfeed::host::audio {

enum class Pace {
  REALTIME,  // each buffer lasts bufferBytes / (4 x rate) seconds
  LOCKSTEP,  // no clock: a buffer plays as soon as the program has refilled it
};

// The resident driver's settings, read once when it loads from the environment. Each one's
// variable, default, accepted form and help line are written once, in its entry of the table
// (setting_table.h), declared by the part that reads it: --help, the refusal messages, the
// advice that names a setting and the defaults below all come from it. The status
// block, the two buffers and the program's own memory (PROGRAM_DATA_SEGMENT) may not overlap
// one another, and the report may not name the capture's file.
struct DriverSettings {
  bool resident = true;  // false: no handler on vector 0x64 (Setting::DRIVER says none)
  const OutputEntry* output = nullptr;  // never null once read
  std::string capturePath;              // the WAV file, for an output that reads it (the capture)
  // The sink of a PulseAudio server or the ALSA device, whichever output plays (Setting::DEVICE);
  // empty: the sound system's own choice (for PulseAudio, PULSE_SINK or the default sink).
  std::string deviceName;
  Pace pace{};
  std::uint16_t buffer1Segment = 0;
  std::uint16_t paragraphs = 0;  // per buffer; buffer 2 follows buffer 1
  std::uint16_t statusSegment = 0;
  std::uint16_t statusOffset = 0;
  std::uint8_t firstBufferNumber = 0;  // the buffer-number byte before the start call
  std::string reportPath;              // empty: no report

  bool operator==(const DriverSettings&) const = default;
};

// The driver's settings, in the order they are read and listed.
enum class Setting { OUTPUT, DEVICE, PACE, BUFFERS, STATUS, FIRST, DRIVER, REPORT };

// The settings an empty environment gives: each setting's default as its entry writes it.
const DriverSettings& DefaultDriverSettings();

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
