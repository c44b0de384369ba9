#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "host/audio/outputs/sound_system_module.h"

namespace wavfeed::host::audio {

// The folder the sound systems' modules are loaded from, never one the environment or the
// working directory names: the build tree's, compiled in (sound_system_folder.cpp), or for the
// installed program the one installed beside it, found from the program's own file
// (installed_sound_system_folder.cpp, which the installed program's link puts in its place).
// nullopt when it cannot be told.
std::optional<std::filesystem::path> SoundSystemModuleFolder();

// The module fileName in that folder, loaded on the first call and never unloaded, so that what
// it gave stays valid; or LOAD_FAILED, "its module cannot be loaded (<the loader's reason>)",
// which the row's messages put after the system's name.
Expected<const SoundSystemModule*> LoadSoundSystemModule(const char* fileName);

// A sound system's row reaching the system, or listing its devices, through its module.
template <const char* FILE_NAME>
SoundSystemReach ReachThroughModule(const std::string& deviceName, bool amongOthers) {
  Expected<const SoundSystemModule*> loaded = LoadSoundSystemModule(FILE_NAME);
  if (auto* failure = std::get_if<Failure>(&loaded)) {
    return {std::move(*failure)};
  }
  return std::get<const SoundSystemModule*>(loaded)->reach(deviceName, amongOthers);
}

template <const char* FILE_NAME>
DeviceList ListThroughModule() {
  Expected<const SoundSystemModule*> loaded = LoadSoundSystemModule(FILE_NAME);
  if (auto* failure = std::get_if<Failure>(&loaded)) {
    return std::move(*failure);
  }
  return std::get<const SoundSystemModule*>(loaded)->listDevices();
}

}  // namespace wavfeed::host::audio
