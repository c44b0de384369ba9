#pragma once

#include "host/audio/outputs/listed_device.h"

namespace wavfeed::host::audio {

// The sinks (Audio/Sink nodes) of the server on PipeWireSocketPath, in the registry's order. A
// LOAD_FAILED failure, its sentence naming why, when no server answers there within
// PipeWireConnection::CONNECT_LIMIT.
DeviceList ListPipeWireSinks();

}  // namespace wavfeed::host::audio
