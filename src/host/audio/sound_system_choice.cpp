/*
 * Finds a sound system that can be reached, trying PulseAudio before ALSA, and returns the first
 * connection that opens. Only OutputKind::DEVICE falls back from one to the other. Failure reasons
 * are kept on the way, so that the final message names each system tried.
 */
#include "host/audio/sound_system_choice.h"

#include "host/audio/alsa_output.h"
#include "host/audio/pulse_output.h"

namespace wavfeed::host::audio {
namespace {

constexpr const char* OTHER_WAYS =
    "play silently with WAVFEED_OUTPUT=null, or to a file with WAVFEED_OUTPUT=song-copy.wav";

// For messages only: AlsaDevice::Open gets the name as given, even when it is empty.
std::string AlsaDeviceName(const std::string& deviceName) {
  return deviceName.empty() ? "default" : deviceName;
}

std::string NoSoundOutput(const std::string& reasons) {
  return "no sound output can be had (" + reasons + "): " + OTHER_WAYS;
}

}  // namespace

std::variant<ReachedSoundSystem, std::string> ReachSoundSystem(OutputKind output,
                                                               const std::string& deviceName) {
  std::string pulseReason;
  std::string pulseFailure;
  if (output == OutputKind::DEVICE || output == OutputKind::PULSE) {
    auto connected = PulseConnection::Connect(deviceName);
    if (auto* connection = std::get_if<std::unique_ptr<PulseConnection>>(&connected)) {
      return ReachedSoundSystem{std::move(*connection), std::nullopt};
    }
    pulseReason = std::get<std::string>(connected);
    pulseFailure = "PulseAudio: " + pulseReason;
    if (output == OutputKind::PULSE) {
      return NoSoundOutput(pulseFailure);
    }
  }
  // A kind other than DEVICE and PULSE comes straight here and is taken as ALSA.
  auto opened = AlsaDevice::Open(deviceName);
  const std::string alsaName = "the ALSA device " + AlsaDeviceName(deviceName);
  if (auto* device = std::get_if<std::unique_ptr<AlsaDevice>>(&opened)) {
    std::optional<std::string> notice;
    // A notice is due only where ALSA stands in for PulseAudio.
    if (output == OutputKind::DEVICE) {
      notice = "the PulseAudio output cannot be had (" + pulseReason + "): playing through " +
               alsaName;
    }
    return ReachedSoundSystem{std::move(*device), std::move(notice)};
  }
  const std::string alsaFailure = alsaName + ": " + std::get<std::string>(opened);
  // Empty means PulseAudio was not tried, since its failure always carries the prefix.
  return NoSoundOutput(pulseFailure.empty() ? alsaFailure : pulseFailure + "; " + alsaFailure);
}

}  // namespace wavfeed::host::audio
