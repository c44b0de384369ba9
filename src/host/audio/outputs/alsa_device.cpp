#include "host/audio/outputs/alsa_device.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "host/audio/outputs/stall_watch.h"
#include "host/audio/outputs/stream_timing.h"

namespace wavfeed::host::audio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* DEFAULT_DEVICE = "default";

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

std::string Reason(long error) { return snd_strerror(static_cast<int>(error)); }

class AlsaPcmOutput final : public AudioOutput {
 public:
  AlsaPcmOutput(snd_pcm_t* pcm, WakeEvent& wake, const std::string& name,
                const StreamRequest& request);

  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  std::optional<Failure> Finish(bool letSoundOut) override;
  std::uint64_t DeviceUnderruns() const override { return underruns_; }

 private:
  // The sentence that says why the device cannot play the stream; nullopt once it can.
  std::optional<std::string> Configure(const std::string& name, const StreamRequest& request);
  bool Recover(long error);
  void Lose(long error);
  void AwaitDevice(Clock::time_point deadline = Clock::time_point::max());
  void AwaitWakeOnly(Clock::time_point deadline);
  void AwaitShortestPlay(snd_pcm_uframes_t frameCount);
  void NoteAvailable(snd_pcm_sframes_t available);
  void WatchTheDevice();
  bool SoundStillToBeHeard();
  void Drain();

  snd_pcm_t* const pcm_;
  WakeEvent& wake_;
  const std::string name_;
  std::optional<Failure> failure_;

  // --- set by Configure, then read-only
  snd_pcm_uframes_t bufferFrames_ = 0;
  snd_pcm_uframes_t guardFrames_ = 0;
  std::uint16_t rateHz_ = 0;
  std::vector<pollfd> waits_;  // the device's descriptors, then the wake event's

  // --- the thread that plays, then the unloading thread
  std::uint64_t writtenFrames_ = 0;
  std::uint64_t soundEndFrames_ = 0;  // where the last frames that were not silence end
  std::uint64_t underruns_ = 0;
  Clock::time_point lastReturn_{};
  // Whether the device plays at all: frames it took, or room growing in its buffer.
  StallWatch stallWatch_;
  std::uint64_t playedFramesSeen_ = 0;  // written and room in the buffer: what has left it

  // --- any thread
  std::atomic<bool> interruptRequested_{false};
};

AlsaPcmOutput::AlsaPcmOutput(snd_pcm_t* pcm, WakeEvent& wake, const std::string& name,
                             const StreamRequest& request)
    : pcm_(pcm), wake_(wake), name_(name), stallWatch_(Clock::now()) {
  if (std::optional<std::string> why = Configure(name, request)) {
    failure_ = Failure::OutputFailed(*std::move(why));
  }
}

std::optional<std::string> AlsaPcmOutput::Configure(const std::string& name,
                                                    const StreamRequest& request) {
  const StreamTiming timing = StreamTiming::For(request.rateHz, request.bufferBytes);
  const snd_pcm_uframes_t guardFrames = timing.guardBytes / StreamTiming::BYTES_PER_FRAME;
  snd_pcm_uframes_t bufferFrames =
      request.bufferBytes / StreamTiming::BYTES_PER_FRAME + guardFrames;
  snd_pcm_uframes_t periodFrames = timing.deviceLatencyBytes / StreamTiming::BYTES_PER_FRAME;
  const std::string cannot = "sound output failed: the ALSA device " + name + " cannot play ";

  snd_pcm_hw_params_t* hardware;
  snd_pcm_hw_params_alloca(&hardware);
  int error = snd_pcm_hw_params_any(pcm_, hardware);
  if (error >= 0) {
    error = snd_pcm_hw_params_set_access(pcm_, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
  }
  if (error >= 0) {
    error = snd_pcm_hw_params_set_format(pcm_, hardware, SND_PCM_FORMAT_S16_LE);
  }
  if (error >= 0) {
    error = snd_pcm_hw_params_set_channels(pcm_, hardware, 2);
  }
  if (error < 0) {
    return cannot + "16-bit stereo: " + Reason(error);
  }
  if ((error = snd_pcm_hw_params_set_rate(pcm_, hardware, request.rateHz, 0)) < 0) {
    return cannot + "at " + std::to_string(request.rateHz) + " Hz: " + Reason(error);
  }
  // Near, not exact: a device has its own steps of sizes, and any of them paces right.
  snd_pcm_hw_params_set_buffer_size_near(pcm_, hardware, &bufferFrames);
  int direction = 0;
  snd_pcm_hw_params_set_period_size_near(pcm_, hardware, &periodFrames, &direction);
  if ((error = snd_pcm_hw_params(pcm_, hardware)) < 0) {
    return cannot + "with these settings: " + Reason(error);
  }
  snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
  bufferFrames_ = bufferFrames;
  rateHz_ = request.rateHz;
  guardFrames_ = std::min(guardFrames, bufferFrames / 2);

  snd_pcm_sw_params_t* software;
  snd_pcm_sw_params_alloca(&software);
  snd_pcm_sw_params_current(pcm_, software);
  snd_pcm_sw_params_set_avail_min(pcm_, software,
                                  std::max(periodFrames, bufferFrames_ - guardFrames_));
  snd_pcm_sw_params_set_start_threshold(pcm_, software, 1);
  if ((error = snd_pcm_sw_params(pcm_, software)) < 0) {
    return cannot + "with these settings: " + Reason(error);
  }
  const int count = snd_pcm_poll_descriptors_count(pcm_);
  waits_.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
  snd_pcm_poll_descriptors(pcm_, waits_.data(), static_cast<unsigned>(count));
  waits_.back() = {wake_.Descriptor(), POLLIN, 0};
  return std::nullopt;
}

// An underrun (or a suspend) leaves the device stopped; it starts again with the next frames.
bool AlsaPcmOutput::Recover(long error) {
  if (error == -EPIPE) {
    ++underruns_;
  }
  const int recovered = snd_pcm_recover(pcm_, static_cast<int>(error), 1);
  if (recovered < 0) {
    Lose(recovered);
    return false;
  }
  return true;
}

void AlsaPcmOutput::Lose(long error) {
  failure_ = Failure::OutputFailed("sound output lost: " + Reason(error));
}

// Room growing in the buffer beyond what was written shows the device playing.
void AlsaPcmOutput::NoteAvailable(snd_pcm_sframes_t available) {
  const std::uint64_t played = writtenFrames_ + static_cast<std::uint64_t>(available);
  if (played > playedFramesSeen_) {
    playedFramesSeen_ = played;
    stallWatch_.NoteProgress(Clock::now());
  }
}

// After each wait: a device that has played nothing for the stall limit has stalled (a hung
// card, a plugin whose server froze); in a non-blocking wait it would never say so itself.
void AlsaPcmOutput::WatchTheDevice() {
  stallWatch_.Look(Clock::now());
  if (stallWatch_.Stalled()) {
    failure_ = stallWatch_.StallFailure("the ALSA device " + name_);
  }
}

// Until the device can take frames or its state changes, or the wake event is raised.
void AlsaPcmOutput::AwaitDevice(Clock::time_point deadline) {
  int timeoutMs = -1;
  if (deadline != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    timeoutMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  }
  if (poll(waits_.data(), waits_.size(), timeoutMs) <= 0) {
    return;
  }
  if (waits_.back().revents != 0) {
    wake_.Consume();
  }
  // The device's events are read through ALSA: a plugin that polls a timer of its own (dmix)
  // clears its queue there, or every later poll would return at once.
  unsigned short deviceEvents = 0;
  snd_pcm_poll_descriptors_revents(pcm_, waits_.data(), static_cast<unsigned>(waits_.size() - 1),
                                   &deviceEvents);
}

void AlsaPcmOutput::AwaitWakeOnly(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (poll(&waits_.back(), 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0) {
    wake_.Consume();
  }
}

// Returns once no more than the guard is left in the device: by its own position, what it can
// take is its buffer less what it holds.
std::optional<Failure> AlsaPcmOutput::Play(std::span<const std::uint8_t> frames) {
  const auto frameCount =
      static_cast<snd_pcm_uframes_t>(frames.size() / StreamTiming::BYTES_PER_FRAME);
  if (HoldsSound(frames)) {
    soundEndFrames_ = writtenFrames_ + frameCount;
  }
  snd_pcm_uframes_t handed = 0;
  while (!interruptRequested_ && !failure_) {
    if (handed < frameCount) {
      const snd_pcm_sframes_t written = snd_pcm_writei(
          pcm_, frames.data() + handed * StreamTiming::BYTES_PER_FRAME, frameCount - handed);
      if (written > 0) {
        handed += static_cast<snd_pcm_uframes_t>(written);
        writtenFrames_ += static_cast<std::uint64_t>(written);
        stallWatch_.NoteProgress(Clock::now());
        continue;
      }
      if (written == -EPIPE || written == -ESTRPIPE) {
        Recover(written);
        continue;
      }
      if (written < 0 && written != -EAGAIN) {
        Lose(written);
        break;
      }
    } else {
      const snd_pcm_sframes_t available = snd_pcm_avail_update(pcm_);
      if (available < 0) {
        if (available == -EPIPE || available == -ESTRPIPE) {
          Recover(available);
          continue;
        }
        Lose(available);
        break;
      }
      NoteAvailable(available);
      if (bufferFrames_ - std::min<snd_pcm_uframes_t>(available, bufferFrames_) <= guardFrames_) {
        AwaitShortestPlay(frameCount);
        break;
      }
    }
    AwaitDevice(stallWatch_.NextLook(Clock::now()));
    WatchTheDevice();
  }
  return failure_;
}

// A device without a clock of its own (ALSA's null device, a file) takes every frame at once. A
// Play still lasts half its buffer's time, so that the driver thread never spins; a device with a
// clock takes the whole time anyway, so this never holds it back.
void AlsaPcmOutput::AwaitShortestPlay(snd_pcm_uframes_t frameCount) {
  const auto half =
      std::chrono::microseconds(static_cast<std::int64_t>(frameCount) * 500'000 / rateHz_);
  const Clock::time_point earliest = lastReturn_ + half;
  while (!interruptRequested_ && Clock::now() < earliest) {
    AwaitWakeOnly(earliest);
  }
  lastReturn_ = Clock::now();
}

void AlsaPcmOutput::Interrupt() {
  interruptRequested_ = true;
  wake_.Raise();
}

bool AlsaPcmOutput::SoundStillToBeHeard() {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm_, &delay) < 0) {
    return false;  // stopped: nothing more will be heard
  }
  return soundEndFrames_ + static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)) >
         writtenFrames_;
}

// A drain of a non-blocking device returns at once; it has ended when the device is no longer
// draining. One that takes too long is cut.
void AlsaPcmOutput::Drain() {
  const Clock::time_point giveUpAt = Clock::now() + StreamTiming::DRAIN_LIMIT;
  snd_pcm_drain(pcm_);
  while (snd_pcm_state(pcm_) == SND_PCM_STATE_DRAINING && Clock::now() < giveUpAt) {
    AwaitDevice(giveUpAt);
  }
  snd_pcm_drop(pcm_);
}

std::optional<Failure> AlsaPcmOutput::Finish(bool letSoundOut) {
  if (failure_) {
    return std::nullopt;
  }
  if (letSoundOut && SoundStillToBeHeard()) {
    Drain();
  } else {
    snd_pcm_drop(pcm_);
  }
  return std::nullopt;
}

}  // namespace

AlsaDevice::AlsaDevice(std::string name, snd_pcm_t* pcm) : name_(std::move(name)), pcm_(pcm) {}

Expected<std::unique_ptr<AlsaDevice>> AlsaDevice::Open(const std::string& deviceName) {
  snd_lib_error_set_handler(&QuietAlsaErrors);
  const std::string name = deviceName.empty() ? DEFAULT_DEVICE : deviceName;
  snd_pcm_t* pcm = nullptr;
  const int error = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    return Failure::LoadFailed(Reason(error));
  }
  try {
    return std::unique_ptr<AlsaDevice>(new AlsaDevice(name, pcm));
  } catch (const std::system_error& failure) {
    snd_pcm_close(pcm);
    return Failure::LoadFailed(failure.what());
  }
}

AlsaDevice::~AlsaDevice() { snd_pcm_close(pcm_); }

std::unique_ptr<AudioOutput> AlsaDevice::OpenOutput(const StreamRequest& request) {
  return std::make_unique<AlsaPcmOutput>(pcm_, wake_, name_, request);
}

}  // namespace wavfeed::host::audio
