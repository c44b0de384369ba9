#include "host/audio/sdl_device_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace wavfeed::host::audio {
namespace {

constexpr const char* APP_NAME = "wavfeed";
constexpr std::uint32_t BYTES_PER_FRAME = 4;
constexpr int PROBE_RATE_HZ = 44100;
// Short, so that closing the probe's device, which takes SDL a few requests' time, is quick.
constexpr std::uint32_t PROBE_FRAMES = 1024;
constexpr std::uint32_t DEVICE_REQUESTS_PER_SECOND = 10;
// Letting the sound out, with the close after it (two or three device requests of at most a
// tenth of a second), never keeps the process past the second within which it must be gone.
constexpr std::chrono::milliseconds DRAIN_LIMIT{600};
// What the sound server holds beyond SDL's own device buffer.
constexpr std::chrono::milliseconds SERVER_LATENCY{50};

// Sends standard error to /dev/null for its lifetime: the sound libraries print their own
// diagnostics straight to it while a device is looked for.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && sink >= 0) {
      dup2(sink, STDERR_FILENO);
    }
    if (sink >= 0) {
      close(sink);
    }
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

SDL_AudioSpec StereoSpec(int rateHz, std::uint32_t frames) {
  SDL_AudioSpec stereo{};
  stereo.freq = rateHz;
  stereo.format = AUDIO_S16LSB;
  stereo.channels = 2;
  stereo.samples = static_cast<Uint16>(frames);
  return stereo;
}

bool HasSound(std::span<const std::uint8_t> frames) {
  return std::any_of(frames.begin(), frames.end(), [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace

std::variant<std::unique_ptr<SdlAudio>, std::string> SdlAudio::Probe() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, APP_NAME);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, APP_NAME);
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return std::string(SDL_GetError());
  }
  std::unique_ptr<SdlAudio> audio(new SdlAudio);
  const SDL_AudioSpec desired = StereoSpec(PROBE_RATE_HZ, PROBE_FRAMES);
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
  if (device == 0) {
    return std::string(SDL_GetError());
  }
  SDL_CloseAudioDevice(device);
  return audio;
}

SdlAudio::~SdlAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::uint32_t SdlDeviceOutput::DeviceFrames(std::uint32_t bufferBytes, std::uint16_t rateHz) {
  const std::uint32_t limit =
      std::min(bufferBytes / BYTES_PER_FRAME, rateHz / DEVICE_REQUESTS_PER_SECOND);
  std::uint32_t frames = MAX_DEVICE_FRAMES;
  while (frames > 1 && frames > limit) {
    frames /= 2;
  }
  return frames;
}

SdlDeviceOutput::SdlDeviceOutput(std::uint32_t bufferBytes) {
  for (PendingBuffer& slot : ring_) {
    slot.bytes.reserve(bufferBytes);
  }
}

std::variant<std::unique_ptr<SdlDeviceOutput>, std::string> SdlDeviceOutput::Open(
    const SdlAudio&, std::uint16_t rateHz, std::uint32_t bufferBytes) {
  std::unique_ptr<SdlDeviceOutput> output(new SdlDeviceOutput(bufferBytes));
  SDL_AudioSpec desired = StereoSpec(rateHz, DeviceFrames(bufferBytes, rateHz));
  desired.callback = &SdlDeviceOutput::Feed;
  desired.userdata = output.get();
  SDL_AudioSpec obtained{};
  {
    QuietStandardError quiet;
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
  }
  if (output->device_ == 0) {
    return std::string(SDL_GetError());
  }
  output->deviceLatency_ =
      std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(obtained.samples) / rateHz)) +
      SERVER_LATENCY;
  output->requestBytes_ = obtained.size;
  return output;
}

SdlDeviceOutput::~SdlDeviceOutput() { Close(); }

void SdlDeviceOutput::Close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
}

void SdlDeviceOutput::Feed(void* output, std::uint8_t* stream, int length) {
  static_cast<SdlDeviceOutput*>(output)->TakeFrames(stream, static_cast<std::size_t>(length));
}

void SdlDeviceOutput::TakeFrames(std::uint8_t* stream, std::size_t length) {
  std::size_t filled = 0;
  {
    std::lock_guard guard(lock_);
    while (filled < length && ringCount_ > 0) {
      PendingBuffer& front = ring_[ringHead_];
      const std::size_t count = std::min(length - filled, front.bytes.size() - front.taken);
      std::memcpy(stream + filled, front.bytes.data() + front.taken, count);
      front.taken += count;
      filled += count;
      takenBytes_ += count;
      if (front.taken == front.bytes.size()) {
        ringHead_ = (ringHead_ + 1) % ring_.size();
        --ringCount_;
      }
    }
    if (!soundTakenAt_ && soundEndBytes_ > 0 && takenBytes_ >= soundEndBytes_) {
      soundTakenAt_ = Clock::now();
    }
  }
  // Nothing in hand (before the first buffer, after the last, or when the driver is late) is
  // heard as silence.
  std::memset(stream + filled, 0, length - filled);
  taken_.notify_all();
}

void SdlDeviceOutput::Play(std::span<const std::uint8_t> frames) {
  if (frames.empty()) {
    return;
  }
  std::unique_lock guard(lock_);
  if (interruptRequested_) {
    return;
  }
  PendingBuffer& slot = ring_[(ringHead_ + ringCount_) % ring_.size()];
  slot.bytes.assign(frames.begin(), frames.end());
  slot.taken = 0;
  ++ringCount_;
  handedBytes_ += frames.size();
  if (HasSound(frames)) {
    soundEndBytes_ = handedBytes_;
    soundTakenAt_.reset();
  }
  if (!deviceRunning_) {
    deviceRunning_ = true;
    // SDL runs the callback under the device's own lock, and the callback takes lock_: the
    // device is started without holding lock_, so the two are never taken the other way round.
    guard.unlock();
    SDL_PauseAudioDevice(device_, 0);
    guard.lock();
  }
  taken_.wait(guard,
              [&] { return interruptRequested_ || handedBytes_ - takenBytes_ < requestBytes_; });
}

void SdlDeviceOutput::Interrupt() {
  {
    std::lock_guard guard(lock_);
    interruptRequested_ = true;
  }
  taken_.notify_all();
}

void SdlDeviceOutput::Finish(bool letSoundOut) {
  if (letSoundOut && device_ != 0) {
    const Clock::time_point giveUpAt = Clock::now() + DRAIN_LIMIT;
    Clock::time_point heardBy = Clock::now();
    {
      std::unique_lock guard(lock_);
      taken_.wait_until(guard, giveUpAt, [&] { return takenBytes_ >= soundEndBytes_; });
      if (soundTakenAt_) {
        heardBy = *soundTakenAt_ + deviceLatency_;
      }
    }
    std::this_thread::sleep_until(std::min(heardBy, giveUpAt));
  }
  Close();
}

}  // namespace wavfeed::host::audio
