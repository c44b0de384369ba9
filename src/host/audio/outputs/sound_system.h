#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/audio/outputs/audio_output.h"

namespace wavfeed::host::audio {

// What the start call asks of a sound output.
struct StreamRequest {
  std::uint16_t rateHz = 0;       // not 0
  std::uint32_t bufferBytes = 0;  // one driver buffer, not 0
  std::string mediaName;          // what the desktop's mixer shows for the stream
};

// A sound system reached when the driver loads and held until it unloads: a PipeWire server by its
// own protocol, a PulseAudio server (or PipeWire's pulse socket) or an ALSA device. Reaching it at
// load is what tells, before anything is drawn, whether the program can be heard at all.
//
// Threads: made and destroyed on the program's thread; OpenOutput too, at the start call. The
// output it opens is used as every AudioOutput is, and must be destroyed before the system.
class SoundSystem {
 public:
  virtual ~SoundSystem() = default;

  // The sink or device it plays to, for the report, by the name it was opened with: a PipeWire
  // node's or a PulseAudio sink's name, or empty when the server picks it (its session manager,
  // PULSE_SINK or its default); an ALSA PCM's name, which is "default" when the device setting
  // names none, since ALSA always opens a PCM by name.
  virtual std::string DeviceName() const = 0;

  // Opens the output for one stream. Returns at once, without waiting for the server or the
  // device: what cannot be opened (a rate the device refuses, a server gone meanwhile) shows as
  // the failure of the output's first Play, on the thread that plays.
  virtual std::unique_ptr<AudioOutput> OpenOutput(const StreamRequest& request) = 0;
};

// What reaching a sound system at load gave: the system, or why not, as a phrase. Absent: none of
// it is on this machine to try (no server answers on its socket, or the user named another
// system's server), so no notice of a fallback names it.
struct SoundSystemReach {
  Expected<std::unique_ptr<SoundSystem>> reached;
  bool absent = false;
};

}  // namespace wavfeed::host::audio
