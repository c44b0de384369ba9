#include <system_error>

#include "host/audio/outputs/sound_system_loader.h"

namespace wavfeed::host::audio {

// The installed program's folder, at the same place relative to the program as it was installed
// (WAVFEED_MODULES_BESIDE_PROGRAM: from the bin folder to the modules' folder), so that a tree
// installed under any prefix, or unpacked or copied elsewhere whole, finds its own modules.
std::optional<std::filesystem::path> SoundSystemModuleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) {
    return std::nullopt;
  }
  return (program.parent_path() / WAVFEED_MODULES_BESIDE_PROGRAM).lexically_normal();
}

}  // namespace wavfeed::host::audio
