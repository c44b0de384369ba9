/*
 * Connects at load and refuses early what could not play: the registry as read on connecting must
 * show a session manager and, when a node is named, that node. The core that read it is kept and
 * serves the output opened later.
 */
#include "host/audio/outputs/pipewire_connection.h"

#include "host/audio/outputs/pipewire_registry.h"
#include "host/audio/outputs/pipewire_stream_output.h"

namespace wavfeed::host::audio {

std::variant<std::unique_ptr<PipeWireConnection>, PipeWireRefusal> PipeWireConnection::Connect(
    const std::string& nodeName, bool yieldsToNamedPulseServer) {
  auto reached = ReachPipeWire(CONNECT_LIMIT, yieldsToNamedPulseServer);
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
  // The constructor is private, out of std::make_unique's reach, hence the plain new.
  return std::unique_ptr<PipeWireConnection>(new PipeWireConnection(std::move(core), nodeName));
}

std::unique_ptr<AudioOutput> PipeWireConnection::OpenOutput(const StreamRequest& request) {
  // core_ stays owned here and is only lent to the output.
  return std::make_unique<PipeWireStreamOutput>(*core_, request, nodeName_);
}

}  // namespace wavfeed::host::audio
