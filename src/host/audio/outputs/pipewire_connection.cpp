#include "host/audio/outputs/pipewire_connection.h"

#include "host/audio/outputs/pipewire_registry.h"
#include "host/audio/outputs/pipewire_stream_output.h"

namespace wavfeed::host::audio {

std::variant<std::unique_ptr<PipeWireConnection>, PipeWireConnection::Refusal>
PipeWireConnection::Connect(const std::string& nodeName) {
  const std::optional<std::string> socketPath = PipeWireSocketPath();
  if (!socketPath) {
    return Refusal{"neither PIPEWIRE_REMOTE nor XDG_RUNTIME_DIR names its socket", true};
  }
  auto connected = PipeWireCore::Connect(*socketPath);
  if (auto* failure = std::get_if<PipeWireCore::ConnectFailure>(&connected)) {
    return Refusal{failure->why, failure->noServer};
  }
  auto core = std::get<std::unique_ptr<PipeWireCore>>(std::move(connected));
  const std::optional<PipeWireRegistry> registry =
      ReadRegistry(*core, PipeWireCore::Clock::now() + CONNECT_LIMIT);
  if (!registry) {
    return Refusal{core->LostReason().value_or("the server did not answer within " +
                                               std::to_string(CONNECT_LIMIT.count()) + " s"),
                   false};
  }
  // Nothing would link the stream to a sink: it would wait for ever.
  if (!registry->hasSessionManager) {
    return Refusal{"the server has no session manager to link the stream", false};
  }
  if (!nodeName.empty() && registry->Find(nodeName) == nullptr) {
    return Refusal{"the server has no node named " + nodeName, false};
  }
  return std::unique_ptr<PipeWireConnection>(new PipeWireConnection(std::move(core), nodeName));
}

std::unique_ptr<AudioOutput> PipeWireConnection::OpenOutput(const StreamRequest& request) {
  return std::make_unique<PipeWireStreamOutput>(*core_, request, nodeName_);
}

}  // namespace wavfeed::host::audio
