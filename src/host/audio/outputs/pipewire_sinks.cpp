#include "host/audio/outputs/pipewire_sinks.h"

#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pipewire_registry.h"

namespace wavfeed::host::audio {

Expected<std::vector<PipeWireSink>> ListPipeWireSinks() {
  const std::optional<std::string> socketPath = PipeWireSocketPath();
  if (!socketPath) {
    return Failure::LoadFailed(
        "no PipeWire server: neither PIPEWIRE_REMOTE nor XDG_RUNTIME_DIR names its socket");
  }
  auto connected = PipeWireCore::Connect(*socketPath);
  if (auto* failure = std::get_if<PipeWireCore::ConnectFailure>(&connected)) {
    return Failure::LoadFailed("PipeWire: " + failure->why);
  }
  PipeWireCore& core = *std::get<std::unique_ptr<PipeWireCore>>(connected);
  const std::optional<PipeWireRegistry> registry =
      ReadRegistry(core, PipeWireCore::Clock::now() + PipeWireConnection::CONNECT_LIMIT);
  if (!registry) {
    return Failure::LoadFailed("the PipeWire server at " + *socketPath + " did not answer within " +
                               std::to_string(PipeWireConnection::CONNECT_LIMIT.count()) + " s");
  }
  std::vector<PipeWireSink> sinks;
  for (const PipeWireNode& node : registry->nodes) {
    if (node.mediaClass == "Audio/Sink") {
      sinks.push_back({node.name, node.description,
                       !node.name.empty() && node.name == registry->defaultSinkName});
    }
  }
  return sinks;
}

}  // namespace wavfeed::host::audio
