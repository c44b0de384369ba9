// The PipeWire module's entry point: its own protocol's ways in, for the "pipewire" row.
#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pipewire_sinks.h"
#include "host/audio/outputs/sound_system_module.h"

namespace wavfeed::host::audio {
namespace {

// A PipeWire tried among others gives way where PULSE_SERVER names a server: the user's own
// choice of server (another host's, say) over the PipeWire the session runs.
SoundSystemReach ReachPipeWireServer(const std::string& nodeName, bool amongOthers) {
  auto reached = PipeWireConnection::Connect(nodeName, amongOthers);
  if (auto* refusal = std::get_if<PipeWireRefusal>(&reached)) {
    return {Failure::LoadFailed(refusal->why), refusal->noServer};
  }
  return {std::unique_ptr<SoundSystem>(std::get<0>(std::move(reached)))};
}

constexpr SoundSystemModule PIPEWIRE = {.reach = ReachPipeWireServer,
                                        .listDevices = ListPipeWireSinks};

}  // namespace
}  // namespace wavfeed::host::audio

const wavfeed::host::audio::SoundSystemModule* WavfeedSoundSystemModule() {
  return &wavfeed::host::audio::PIPEWIRE;
}
