#pragma once

#include <string>
#include <vector>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// One device a sound system offers for playing, as --device names it there.
struct ListedDevice {
  std::string name;         // what --device (WAVFEED_DEVICE) takes
  std::string description;  // the system's own words for it; empty when it gives none
  bool isDefault = false;   // the one the system plays on when no device is named

  bool operator==(const ListedDevice&) const = default;
};

// A sound system's playback devices, in the order it gives them; or, when it does not answer,
// the failure (LOAD_FAILED) whose sentence says why, in the system's words.
using DeviceList = Expected<std::vector<ListedDevice>>;

}  // namespace wavfeed::host::audio
