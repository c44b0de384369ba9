#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/audio/audio_output.h"

namespace wavfeed::host::audio {

// SDL's audio subsystem, held while the driver is loaded. SDL is always told to leave SIGINT
// and SIGTERM alone, since the program's break request and terminal restore rely on them, and
// to name the stream "wavfeed". What the sound libraries print while a device is opened is kept
// off standard error: the driver says in one notice of its own when there is no sound output.
class SdlAudio {
 public:
  // Starts SDL audio and opens and closes a device once, so that a missing sound output shows
  // when the driver loads; on failure, SDL's reason.
  static std::variant<std::unique_ptr<SdlAudio>, std::string> Probe();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

 private:
  SdlAudio() = default;
};

// The system's sound output through SDL, paced by the device's own clock: SDL's audio thread
// takes the frames handed to Play, one device request at a time, and a Play returns once what
// is left of its buffer no longer fills a request, so that the next buffer is in hand before
// the device asks for it.
//
// A device request is 4096 frames, which keeps the CPU cost low. It is smaller where 4096
// frames would last more than a tenth of a second (below about 41 kHz), because SDL takes two
// or three requests' time to close a device and unloading must be quick; and where the
// driver's buffers are shorter, so that one request never runs past the two buffers in hand.
class SdlDeviceOutput final : public AudioOutput {
 public:
  static constexpr std::uint32_t MAX_DEVICE_FRAMES = 4096;
  using Clock = std::chrono::steady_clock;

  // Opens the default device at rateHz (not 0) for buffers of bufferBytes (not 0); on failure,
  // SDL's reason. Requires a live SdlAudio until the output is finished.
  static std::variant<std::unique_ptr<SdlDeviceOutput>, std::string> Open(
      const SdlAudio& audio, std::uint16_t rateHz, std::uint32_t bufferBytes);
  ~SdlDeviceOutput() override;  // closes the device, cutting, when Finish did not
  SdlDeviceOutput(const SdlDeviceOutput&) = delete;
  SdlDeviceOutput& operator=(const SdlDeviceOutput&) = delete;

  void Play(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  // Letting the sound out waits until the device has taken the last frame that was not silence
  // and then for the device's own buffer to play it, because SDL drops what it still holds when
  // the device closes.
  void Finish(bool letSoundOut) override;

  // The size of one device request, a power of two, for driver buffers of bufferBytes.
  static std::uint32_t DeviceFrames(std::uint32_t bufferBytes, std::uint16_t rateHz);

 private:
  struct PendingBuffer {
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
  };

  explicit SdlDeviceOutput(std::uint32_t bufferBytes);
  // SDL's audio callback.
  static void Feed(void* output, std::uint8_t* stream, int length);
  void TakeFrames(std::uint8_t* stream, std::size_t length);
  void Close();

  // --- set by Open, then read-only; closed by Finish or the destructor
  std::uint32_t device_ = 0;
  Clock::duration deviceLatency_{};
  std::uint32_t requestBytes_ = 0;

  // --- driver thread only: the device opens paused and starts with the first buffer, so that
  // the first buffer does not wait behind a request of silence
  bool deviceRunning_ = false;

  // --- protected by lock_: Play (driver thread), the callback (SDL's audio thread), Interrupt
  // and Finish. Play waits until less than one request of its buffer is left, so at most the
  // rest of the one before it is still pending: two slots are enough.
  std::mutex lock_;
  std::condition_variable taken_;
  std::array<PendingBuffer, 2> ring_;
  std::size_t ringHead_ = 0;
  std::size_t ringCount_ = 0;
  std::uint64_t handedBytes_ = 0;
  std::uint64_t takenBytes_ = 0;
  std::uint64_t soundEndBytes_ = 0;  // where the last frames that were not silence end
  std::optional<Clock::time_point> soundTakenAt_;  // when the device took them
  bool interruptRequested_ = false;
};

}  // namespace wavfeed::host::audio
