#include "host/audio/outputs/sound_system_loader.h"

namespace wavfeed::host::audio {

// The build tree's folder, where the build puts the modules (WAVFEED_MODULES_BUILD_DIR): for the
// program and the test programs built there, wherever they lie in it.
std::optional<std::filesystem::path> SoundSystemModuleFolder() { return WAVFEED_MODULE_FOLDER; }

}  // namespace wavfeed::host::audio
