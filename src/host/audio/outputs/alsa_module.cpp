// The ALSA module's entry point: an ALSA device's ways in, for the "alsa" row.
#include "host/audio/outputs/alsa_device.h"
#include "host/audio/outputs/alsa_device_list.h"
#include "host/audio/outputs/sound_system_module.h"

namespace wavfeed::host::audio {
namespace {

SoundSystemReach OpenAlsaDevice(const std::string& pcmName, bool) {
  return AsSoundSystem(AlsaDevice::Open(pcmName));
}

constexpr SoundSystemModule ALSA = {.reach = OpenAlsaDevice, .listDevices = ListAlsaDevices};

}  // namespace
}  // namespace wavfeed::host::audio

const wavfeed::host::audio::SoundSystemModule* WavfeedSoundSystemModule() {
  return &wavfeed::host::audio::ALSA;
}
