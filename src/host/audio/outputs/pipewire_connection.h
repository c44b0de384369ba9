#pragma once

#include <memory>
#include <string>

#include "host/audio/outputs/pipewire_core.h"
#include "host/audio/outputs/sound_system.h"

namespace wavfeed::host::audio {

// A connection to a PipeWire server through its own protocol (libpipewire), held from the load.
// Its output (pipewire_stream_output.h) plays one stream to the node the device setting names, or
// where the session manager links it.
class PipeWireConnection final : public SoundSystem {
 public:
  static constexpr std::chrono::seconds CONNECT_LIMIT{3};

  // Connects to the server on PipeWireSocketPath and checks that it can play: a session manager
  // there to link the stream, and the node nodeName names (its node.name or object.serial; empty:
  // the session manager's choice). Waits at most CONNECT_LIMIT. One of several choices
  // (yieldsToNamedPulseServer) passes, as if it were not there, where PULSE_SERVER names a server:
  // the user's own choice of server, another host's, say, over the PipeWire the session runs.
  static std::variant<std::unique_ptr<PipeWireConnection>, PipeWireRefusal> Connect(
      const std::string& nodeName, bool yieldsToNamedPulseServer = false);

  std::string DeviceName() const override { return nodeName_; }
  std::unique_ptr<AudioOutput> OpenOutput(const StreamRequest& request) override;

 private:
  PipeWireConnection(std::unique_ptr<PipeWireCore> core, std::string nodeName)
      : core_(std::move(core)), nodeName_(std::move(nodeName)) {}

  std::unique_ptr<PipeWireCore> core_;
  std::string nodeName_;
};

}  // namespace wavfeed::host::audio
