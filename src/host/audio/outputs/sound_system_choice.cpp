/*
 * Tries the requested sound systems in the caller's order and stops at the first that opens,
 * leaving the later ones untouched. Reach turns each system's own kind of result into an Attempt.
 * The failed attempts are kept in order, since they supply either the fallback notice or the
 * reasons in the final failure.
 */
#include "host/audio/outputs/sound_system_choice.h"

#include <algorithm>
#include <vector>

#include "host/audio/outputs/alsa_device.h"
#include "host/audio/outputs/pipewire_connection.h"
#include "host/audio/outputs/pulse_connection.h"

namespace wavfeed::host::audio {
namespace {

// One system as the messages name it: in the list of reasons, and in the notice of a fallback.
struct Attempt {
  std::string reasonName;
  std::string noticeName;
  Expected<std::unique_ptr<SoundSystem>> reached;
  bool absent = false;  // nothing of it on this machine: no notice names it
};

// Ownership moves from the concrete pointer to the base one; a Failure passes through unchanged.
template <typename System>
Expected<std::unique_ptr<SoundSystem>> AsSoundSystem(Expected<std::unique_ptr<System>> reached) {
  if (auto* system = std::get_if<std::unique_ptr<System>>(&reached)) {
    return std::unique_ptr<SoundSystem>(std::move(*system));
  }
  return std::get<Failure>(std::move(reached));
}

Attempt Reach(SoundSystemKind kind, const std::string& deviceName, bool onlyChoice) {
  if (kind == SoundSystemKind::PIPEWIRE) {
    // PipeWire is told whether other systems are in the list. Its refusal is the one source of
    // absent: the other two kinds keep the default false.
    auto reached = PipeWireConnection::Connect(deviceName, !onlyChoice);
    if (auto* refusal = std::get_if<PipeWireRefusal>(&reached)) {
      return {"PipeWire", "the PipeWire output", Failure::LoadFailed(refusal->why),
              refusal->noServer};
    }
    return {"PipeWire", "the PipeWire output",
            std::unique_ptr<SoundSystem>(std::get<0>(std::move(reached)))};
  }
  if (kind == SoundSystemKind::PULSE) {
    return {"PulseAudio", "the PulseAudio output",
            AsSoundSystem(PulseConnection::Connect(deviceName))};
  }
  // An empty name reads as default in the messages, while Open still gets it as it came.
  const std::string name =
      "the ALSA device " + (deviceName.empty() ? std::string("default") : deviceName);
  return {name, name, AsSoundSystem(AlsaDevice::Open(deviceName))};
}

// For a failed attempt only: std::get throws if a system was reached.
const std::string& WhyFailed(const Attempt& attempt) {
  return std::get<Failure>(attempt.reached).sentence;
}

}  // namespace

Expected<ReachedSoundSystem> ReachSoundSystem(std::span<const SoundSystemKind> systems,
                                              const std::string& deviceName) {
  std::vector<Attempt> failed;
  for (const SoundSystemKind kind : systems) {
    Attempt attempt = Reach(kind, deviceName, systems.size() == 1);
    if (auto* system = std::get_if<std::unique_ptr<SoundSystem>>(&attempt.reached)) {
      std::optional<std::string> notice;
      // With PipeWire absent, PulseAudio failed and ALSA opened, the notice gives PulseAudio's
      // reason and names the ALSA device; further failures stay out of it.
      const auto noticed = std::find_if(failed.begin(), failed.end(),
                                        [](const Attempt& tried) { return !tried.absent; });
      if (noticed != failed.end()) {
        notice = noticed->noticeName + " cannot be had (" + WhyFailed(*noticed) +
                 "): playing through " + attempt.noticeName;
      }
      return ReachedSoundSystem{std::move(*system), std::move(notice)};
    }
    failed.push_back(std::move(attempt));
  }
  std::string reasons;
  // Absent systems are listed here too, unlike in the notice.
  for (const Attempt& attempt : failed) {
    reasons += (reasons.empty() ? "" : "; ") + attempt.reasonName + ": " + WhyFailed(attempt);
  }
  return Failure::LoadFailed("no sound output can be had (" + reasons + ")");
}

}  // namespace wavfeed::host::audio
