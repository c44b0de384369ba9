/*
 * Takes one reading of the PipeWire server's registry and turns its sink nodes into a device list,
 * or the refusal into a failure.
 */
#include "host/audio/outputs/pipewire_sinks.h"

#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pipewire_registry.h"

namespace wavfeed::host::audio {

DeviceList ListPipeWireSinks() {
  const auto reached = ReachPipeWire(PipeWireConnection::CONNECT_LIMIT);
  if (const auto* refusal = std::get_if<PipeWireRefusal>(&reached)) {
    return Failure::LoadFailed(refusal->why);
  }
  const PipeWireRegistry& registry = std::get<ReachedPipeWire>(reached).registry;
  std::vector<ListedDevice> sinks;
  for (const PipeWireNode& node : registry.nodes) {
    if (node.mediaClass == "Audio/Sink") {
      // Without the empty check, an unnamed node would count as the default when no default name
      // is known.
      sinks.push_back({node.name, node.description,
                       !node.name.empty() && node.name == registry.defaultSinkName});
    }
  }
  return sinks;
}

}  // namespace wavfeed::host::audio
