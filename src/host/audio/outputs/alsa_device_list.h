#pragma once

#include "host/audio/outputs/listed_device.h"

namespace wavfeed::host::audio {

// The PCMs that ALSA's configuration names for playback (its name hints, as aplay -L lists them),
// with their descriptions; "default", the one ALSA plays on when none is named, is marked, and
// listed first when the configuration gives it no hint.
DeviceList ListAlsaDevices();

}  // namespace wavfeed::host::audio
