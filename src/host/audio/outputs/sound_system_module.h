#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "host/audio/outputs/listed_device.h"
#include "host/audio/outputs/sound_system.h"

namespace wavfeed::host::audio {

// What a sound system's module gives the program: the two ways into the system that its row of
// the output table takes (SoundSystemWay's reach and listDevices, output_table.h), with the
// same contracts. A module holds one system's code and links that system's library, so that the
// program maps the library only when the row is reached (sound_system_loader.h).
struct SoundSystemModule {
  SoundSystemReach (*reach)(const std::string& deviceName, bool amongOthers) = nullptr;
  DeviceList (*listDevices)() = nullptr;
};

// A system's own factory's outcome as a reach.
template <typename System>
SoundSystemReach AsSoundSystem(Expected<std::unique_ptr<System>> reached) {
  if (auto* system = std::get_if<std::unique_ptr<System>>(&reached)) {
    return {std::unique_ptr<SoundSystem>(std::move(*system))};
  }
  return {std::get<Failure>(std::move(reached))};
}

}  // namespace wavfeed::host::audio

// The one entry point of every module, looked up by this name once the module is loaded; its
// answer lives as long as the module, which stays loaded for the rest of the run.
inline constexpr char SOUND_SYSTEM_MODULE_ENTRY[] = "WavfeedSoundSystemModule";
extern "C" __attribute__((visibility("default"))) const wavfeed::host::audio::SoundSystemModule*
WavfeedSoundSystemModule();
