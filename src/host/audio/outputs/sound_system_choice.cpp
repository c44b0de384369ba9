#include "host/audio/outputs/sound_system_choice.h"

#include <array>
#include <vector>

#include "host/audio/outputs/alsa_output.h"
#include "host/audio/driver/driver_settings.h"
#include "host/audio/outputs/pulse_output.h"

namespace wavfeed::host::audio {
namespace {

// The ways to run without sound, for the message that says none can be had.
std::string OtherWays() {
  const std::string output = VariableName(Setting::OUTPUT);
  return "play silently with " + output + "=null, or to a file with " + output + "=song-copy.wav";
}

enum class SystemKind { PULSE, ALSA };

// The sound systems each output setting tries, in order: the first that can be had plays.
struct OutputSystems {
  OutputKind output;
  std::array<SystemKind, 2> systems;
  std::size_t count;
};

constexpr OutputSystems TRIED[] = {
    {OutputKind::DEVICE, {SystemKind::PULSE, SystemKind::ALSA}, 2},
    {OutputKind::PULSE, {SystemKind::PULSE}, 1},
    {OutputKind::ALSA, {SystemKind::ALSA}, 1},
};

// One system as the messages name it: in the list of reasons, and in the notice of a fallback.
struct Attempt {
  std::string reasonName;
  std::string noticeName;
  std::variant<std::unique_ptr<SoundSystem>, std::string> reached;
};

template <typename System>
std::variant<std::unique_ptr<SoundSystem>, std::string> AsSoundSystem(
    std::variant<std::unique_ptr<System>, std::string> reached) {
  if (auto* system = std::get_if<std::unique_ptr<System>>(&reached)) {
    return std::unique_ptr<SoundSystem>(std::move(*system));
  }
  return std::get<std::string>(std::move(reached));
}

Attempt Reach(SystemKind kind, const std::string& deviceName) {
  if (kind == SystemKind::PULSE) {
    return {"PulseAudio", "the PulseAudio output",
            AsSoundSystem(PulseConnection::Connect(deviceName))};
  }
  const std::string name =
      "the ALSA device " + (deviceName.empty() ? std::string("default") : deviceName);
  return {name, name, AsSoundSystem(AlsaDevice::Open(deviceName))};
}

}  // namespace

std::variant<ReachedSoundSystem, std::string> ReachSoundSystem(OutputKind output,
                                                               const std::string& deviceName) {
  std::vector<Attempt> failed;
  for (const OutputSystems& tried : TRIED) {
    if (tried.output != output) {
      continue;
    }
    for (std::size_t i = 0; i < tried.count; ++i) {
      Attempt attempt = Reach(tried.systems[i], deviceName);
      if (auto* system = std::get_if<std::unique_ptr<SoundSystem>>(&attempt.reached)) {
        std::optional<std::string> notice;
        if (!failed.empty()) {
          notice = failed.front().noticeName + " cannot be had (" +
                   std::get<std::string>(failed.front().reached) + "): playing through " +
                   attempt.noticeName;
        }
        return ReachedSoundSystem{std::move(*system), std::move(notice)};
      }
      failed.push_back(std::move(attempt));
    }
  }
  std::string reasons;
  for (const Attempt& attempt : failed) {
    reasons += (reasons.empty() ? "" : "; ") + attempt.reasonName + ": " +
               std::get<std::string>(attempt.reached);
  }
  return "no sound output can be had (" + reasons + "): " + OtherWays();
}

}  // namespace wavfeed::host::audio
