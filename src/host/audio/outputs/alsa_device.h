#pragma once

#include <memory>
#include <string>

#include "host/audio/outputs/sound_system.h"
#include "host/machine/wake_event.h"

typedef struct _snd_pcm snd_pcm_t;  // NOLINT: libasound's own spelling of its handle

namespace wavfeed::host::audio {

// An ALSA playback device through libasound, for machines with no sound server: opened when the
// driver loads, so that a missing device shows then, and configured for the file at the start
// call. What libasound would print on standard error is kept off it: the driver says itself
// what failed.
//
// Its output (OpenOutput) plays s16le, interleaved, two channels, at the file's rate set exactly:
// a device that cannot take the rate is refused, unless its configuration resamples (the plug
// layer of "default" does). The device's buffer holds one driver buffer and the guard
// (StreamTiming); the thread that plays is woken when all but the guard has played, once per
// buffer, and the periods are kept near the device latency of StreamTiming. The pace is the
// device's own position. An underrun (-EPIPE) is recovered and counted; at the end the device is
// drained so that the last frames are heard, or dropped at once when the sound is cut.
class AlsaDevice final : public SoundSystem {
 public:
  // deviceName: an ALSA PCM name (the device setting); empty: "default". On failure, why, as a
  // phrase.
  static Expected<std::unique_ptr<AlsaDevice>> Open(const std::string& deviceName);
  ~AlsaDevice() override;
  AlsaDevice(const AlsaDevice&) = delete;
  AlsaDevice& operator=(const AlsaDevice&) = delete;

  std::string DeviceName() const override { return name_; }
  // One output per device.
  std::unique_ptr<AudioOutput> OpenOutput(const StreamRequest& request) override;

 private:
  AlsaDevice(std::string name, snd_pcm_t* pcm);

  const std::string name_;
  snd_pcm_t* const pcm_;
  WakeEvent wake_;
};

}  // namespace wavfeed::host::audio
