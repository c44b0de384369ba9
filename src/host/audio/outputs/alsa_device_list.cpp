#include "host/audio/outputs/alsa_device_list.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace wavfeed::host::audio {
namespace {

constexpr const char* DEFAULT_DEVICE = "default";

// ALSA's own messages would stand between the listing's lines; its answers say enough.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// A hint's field, which ALSA hands over to be freed; empty when the hint has none.
std::string HintField(const void* hint, const char* field) {
  const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, field),
                                                          &std::free);
  return value ? std::string(value.get()) : std::string();
}

// A description's lines (card, then device), joined into one.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

DeviceList ListAlsaDevices() {
  snd_lib_error_set_handler(&QuietAlsaErrors);
  void** hints = nullptr;
  if (const int error = snd_device_name_hint(-1, "pcm", &hints); error < 0) {
    return Failure::LoadFailed(snd_strerror(error));
  }
  std::vector<ListedDevice> devices;
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string name = HintField(*hint, "NAME");
    if (name.empty() || HintField(*hint, "IOID") == "Input") {
      continue;
    }
    devices.push_back({name, OneLine(HintField(*hint, "DESC")), name == DEFAULT_DEVICE});
  }
  snd_device_name_free_hint(hints);
  if (std::none_of(devices.begin(), devices.end(),
                   [](const ListedDevice& device) { return device.isDefault; })) {
    devices.insert(devices.begin(), {DEFAULT_DEVICE, "", true});
  }
  return devices;
}

}  // namespace wavfeed::host::audio
