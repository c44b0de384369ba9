#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/audio/driver/driver_settings.h"
#include "host/audio/outputs/sound_system.h"

namespace wavfeed::host::audio {

struct ReachedSoundSystem {
  std::unique_ptr<SoundSystem> system;
  // With OutputKind::DEVICE, when the PulseAudio server could not be had and ALSA plays: the
  // one notice that says so and why.
  std::optional<std::string> fallbackNotice;
};

// Reaches the sound system an output setting names, at load: OutputKind::PULSE a PulseAudio
// server, OutputKind::ALSA an ALSA device, OutputKind::DEVICE the server first and the device
// next, deviceName (the device setting) going to whichever is tried. When none can be had, one
// sentence that says what was tried and why it failed, and how to play silently or to a file.
std::variant<ReachedSoundSystem, std::string> ReachSoundSystem(OutputKind output,
                                                               const std::string& deviceName);

}  // namespace wavfeed::host::audio
