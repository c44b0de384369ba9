#pragma once

#include <string>
#include <vector>

#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// A sink of a PipeWire server, as a list of the devices shows it.
struct PipeWireSink {
  std::string name;         // node.name, which the device setting takes
  std::string description;  // node.description, as the desktop's mixer shows it
  bool isDefault = false;   // the session manager's default sink (default.audio.sink)

  bool operator==(const PipeWireSink&) const = default;
};

// The sinks (Audio/Sink nodes) of the server on PipeWireSocketPath, in the registry's order. A
// LOAD_FAILED failure, its sentence naming why, when no server answers there within
// PipeWireConnection::CONNECT_LIMIT.
Expected<std::vector<PipeWireSink>> ListPipeWireSinks();

}  // namespace wavfeed::host::audio
