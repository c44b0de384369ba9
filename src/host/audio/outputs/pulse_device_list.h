#pragma once

#include "host/audio/outputs/listed_device.h"

namespace wavfeed::host::audio {

// The sinks of the PulseAudio server that libpulse finds (PULSE_SERVER, else the user's), with
// their descriptions, the server's default sink marked. Gives up when the server has not answered
// within a few seconds.
DeviceList ListPulseSinks();

}  // namespace wavfeed::host::audio
