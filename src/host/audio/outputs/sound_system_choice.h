#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/audio/failure.h"
#include "host/audio/outputs/sound_system.h"

namespace wavfeed::host::audio {

// The sound systems an output may play through, reached at load.
enum class SoundSystemKind {
  PIPEWIRE,  // a PipeWire server, through its own protocol
  PULSE,     // a PulseAudio server (PipeWire's pulse socket too)
  ALSA,      // an ALSA device
};

struct ReachedSoundSystem {
  std::unique_ptr<SoundSystem> system;
  // When a system tried before it could not be had: the one notice that says so and why.
  std::optional<std::string> fallbackNotice;
};

// Reaches the first of systems, in order, that can be had, deviceName (the device setting) going
// to whichever is tried. A PipeWire that is not there at all (nothing answers on its socket) is
// passed over without a notice, as on a machine that has none. When none can, LOAD_FAILED with the
// sentence that says what was tried and why each failed: "no sound output can be had (PulseAudio:
// ...; the ALSA device default:
// ...)", to which the caller adds what to do instead.
Expected<ReachedSoundSystem> ReachSoundSystem(std::span<const SoundSystemKind> systems,
                                              const std::string& deviceName);

}  // namespace wavfeed::host::audio
