#include "host/audio/outputs/pipewire_connection.h"

#include <cstdlib>

#include "host/audio/outputs/pipewire_registry.h"
#include "host/audio/outputs/pipewire_stream_output.h"

namespace wavfeed::host::audio {

std::variant<std::unique_ptr<PipeWireConnection>, PipeWireRefusal> PipeWireConnection::Connect(
    const std::string& nodeName, bool yieldsToNamedPulseServer) {
  const char* pulseServer = std::getenv("PULSE_SERVER");
  if (yieldsToNamedPulseServer && pulseServer != nullptr && *pulseServer != '\0') {
    return PipeWireRefusal{"PULSE_SERVER names the server to play on", true};
  }
  auto reached = ReachPipeWire(CONNECT_LIMIT);
  if (auto* refusal = std::get_if<PipeWireRefusal>(&reached)) {
    return *refusal;
  }
  auto& [core, registry] = std::get<ReachedPipeWire>(reached);
  // Nothing would link the stream to a sink: it would wait for ever.
  if (!registry.hasSessionManager) {
    return PipeWireRefusal{"the server has no session manager to link the stream", false};
  }
  if (!nodeName.empty() && registry.Find(nodeName) == nullptr) {
    return PipeWireRefusal{"the server has no node named " + nodeName, false};
  }
  return std::unique_ptr<PipeWireConnection>(new PipeWireConnection(std::move(core), nodeName));
}

std::unique_ptr<AudioOutput> PipeWireConnection::OpenOutput(const StreamRequest& request) {
  return std::make_unique<PipeWireStreamOutput>(*core_, request, nodeName_);
}

}  // namespace wavfeed::host::audio
