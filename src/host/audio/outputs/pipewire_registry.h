#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/audio/outputs/pipewire_core.h"

namespace wavfeed::host::audio {

// What a PipeWire server holds, as its registry lists it at one moment.
struct PipeWireNode {
  std::string name;         // node.name
  std::string serial;       // object.serial
  std::string description;  // node.description
  std::string mediaClass;   // media.class: "Audio/Sink"
};

struct PipeWireRegistry {
  std::vector<PipeWireNode> nodes;
  // The session manager keeps the "default" metadata, where it says which sink is the default;
  // a server without one links no stream.
  bool hasSessionManager = false;
  // That metadata's default.audio.sink: the default sink's node.name; empty when none is set.
  std::string defaultSinkName;

  // The node that name names, by its node.name or its object.serial, as pw-play's --target.
  const PipeWireNode* Find(const std::string& name) const;
};

// A connection to the server on PipeWireSocketPath, and its registry as it stood then.
struct ReachedPipeWire {
  std::unique_ptr<PipeWireCore> core;
  PipeWireRegistry registry;
};

// Connects and reads the registry, waiting at most limit for the server's answer; first, without
// libpipewire, tells a server that is not there (PipeWireAbsence, which yieldsToNamedPulseServer
// is handed to).
std::variant<ReachedPipeWire, PipeWireRefusal> ReachPipeWire(std::chrono::seconds limit,
                                                             bool yieldsToNamedPulseServer = false);

// Reads the registry of core's server, and the default sink from the "default" metadata; nullopt
// when the server did not answer by the deadline or was lost.
std::optional<PipeWireRegistry> ReadRegistry(PipeWireCore& core,
                                             PipeWireCore::Clock::time_point deadline);

// The node.name in a default.audio.sink value, {"name":"alsa_output.pci"}; empty when there is
// none.
std::string NameInMetadataValue(const char* value);

}  // namespace wavfeed::host::audio
