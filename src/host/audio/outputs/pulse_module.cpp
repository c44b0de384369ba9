// The PulseAudio module's entry point: a PulseAudio server's ways in, for the "pulse" row.
#include "host/audio/outputs/pulse_connection.h"
#include "host/audio/outputs/pulse_device_list.h"
#include "host/audio/outputs/sound_system_module.h"

namespace wavfeed::host::audio {
namespace {

SoundSystemReach ReachPulseServer(const std::string& sinkName, bool) {
  return AsSoundSystem(PulseConnection::Connect(sinkName));
}

constexpr SoundSystemModule PULSE = {.reach = ReachPulseServer, .listDevices = ListPulseSinks};

}  // namespace
}  // namespace wavfeed::host::audio

const wavfeed::host::audio::SoundSystemModule* WavfeedSoundSystemModule() {
  return &wavfeed::host::audio::PULSE;
}
