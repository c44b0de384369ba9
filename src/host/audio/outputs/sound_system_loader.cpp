#include "host/audio/outputs/sound_system_loader.h"

#include <dlfcn.h>

namespace wavfeed::host::audio {

Expected<const SoundSystemModule*> LoadSoundSystemModule(const char* fileName) {
  const auto failed = [](const std::string& why) {
    return Failure::LoadFailed("its module cannot be loaded (" + why + ")");
  };
  const std::optional<std::filesystem::path> folder = SoundSystemModuleFolder();
  if (!folder) {
    return failed("the program's own file cannot be found");
  }
  // Loaded again, a module already in the process is the same one: dlopen counts, and nothing
  // here closes it. RTLD_LAZY: each function bound at its first call, as for a library the
  // program links (binding all of libpulse's ~25 libraries at once cost 0.5 ms more), while a
  // library missing still fails here; RTLD_LOCAL: its symbols stay its own.
  void* module = dlopen((*folder / fileName).c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    return failed(dlerror());
  }
  void* entry = dlsym(module, SOUND_SYSTEM_MODULE_ENTRY);
  if (entry == nullptr) {
    return failed(dlerror());
  }
  return reinterpret_cast<decltype(&WavfeedSoundSystemModule)>(entry)();
}

}  // namespace wavfeed::host::audio
