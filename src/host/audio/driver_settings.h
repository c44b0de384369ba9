#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace wavfeed::host::audio {

enum class OutputKind {
  DEVICE,       // the system's sound output: a PulseAudio server, else ALSA
  PULSE,        // a PulseAudio server (PipeWire's pulse socket too), and nothing else
  ALSA,         // an ALSA device, and nothing else
  NULL_OUTPUT,  // nothing: the buffers are played to no one
  CAPTURE,      // appended to a WAV file
};

enum class Pace {
  REALTIME,  // each buffer lasts bufferBytes / (4 x rate) seconds
  LOCKSTEP,  // no clock: a buffer plays as soon as the program has refilled it
};

// Where the driver keeps its status block when WAVFEED_STATUS does not say: low in conventional
// memory, where a driver loaded before the program would sit, well away from the default buffers.
inline constexpr std::uint16_t DEFAULT_STATUS_SEGMENT = 0x0D00;
inline constexpr std::uint16_t DEFAULT_STATUS_OFFSET = 0x0000;
inline constexpr std::uint16_t DEFAULT_BUFFER1_SEGMENT = 0x9000;
inline constexpr std::uint16_t DEFAULT_PARAGRAPHS = 0x0400;

// The resident driver's settings, read once when it loads from the environment:
//   WAVFEED_OUTPUT   device (the PulseAudio protocol, else ALSA), pulse, alsa, null, or a path
//                    ending in .wav in any letter case: a WAV capture of everything played
//   WAVFEED_DEVICE   the PulseAudio sink or the ALSA device of the output that plays
//   WAVFEED_PACE     realtime, or lockstep: each buffer plays as soon as it is refilled
//   WAVFEED_BUFFERS  SSSS:PPPP in hexadecimal: buffer 1's segment, the paragraphs per buffer
//   WAVFEED_STATUS   SSSS:OOOO in hexadecimal: where the status block lies
//   WAVFEED_FIRST    0 to 255: the buffer number before the start call
//   WAVFEED_DRIVER   none: no driver resident
//   WAVFEED_REPORT   a path for the JSON report written at unload
// The status block, the two buffers and the program's own memory (PROGRAM_DATA_SEGMENT) may
// not overlap one another, and the report may not name the capture's file.
struct DriverSettings {
  bool resident = true;  // false: no handler on vector 0x64 (WAVFEED_DRIVER=none)
  OutputKind output = OutputKind::DEVICE;
  std::string capturePath;  // the WAV file, for OutputKind::CAPTURE
  // The sink of a PulseAudio server or the ALSA device, whichever output plays (WAVFEED_DEVICE);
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

// A setting that could not be read: the message names the variable and the accepted form.
struct SettingsError {
  std::string message;
};

// The value of an environment variable, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads every WAVFEED_ variable of the driver through lookup. An unset variable keeps its
// default; a set one must hold an accepted value (the empty text is none), else the first
// malformed variable gives the error, whose message names it and the accepted form. Whether
// the report names the capture's file is asked of the file system, which nothing here changes.
std::variant<DriverSettings, SettingsError> ParseDriverSettings(const EnvironmentLookup& lookup);

// The same, from the process's environment.
std::variant<std::unique_ptr<DriverSettings>, SettingsError> ReadDriverSettingsFromEnvironment();

}  // namespace wavfeed::host::audio
