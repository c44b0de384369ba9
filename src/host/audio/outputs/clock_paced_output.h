#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host/audio/outputs/audio_output.h"
#include "host/audio/outputs/pace_clock.h"

namespace wavfeed::host::audio {

// Puts the real pace in front of an output that has no clock of its own (nothing, a capture
// file): each buffer lasts its frames / rateHz seconds by the monotonic clock. Deadlines are
// absolute, counted from the first Play, so late wake-ups never add up to drift.
class ClockPacedOutput final : public AudioOutput {
 public:
  using Clock = PaceClock::Clock;

  // rateHz must not be 0.
  ClockPacedOutput(std::unique_ptr<AudioOutput> inner, std::uint16_t rateHz);

  // Hands frames to the inner output, then waits until they have lasted their time, counted
  // from the first Play over every frame handed so far. The inner output's failure is returned
  // at once, without the wait.
  std::optional<Failure> Play(std::span<const std::uint8_t> frames) override;
  void Interrupt() override;
  std::optional<Failure> Finish(bool letSoundOut) override;

 private:
  const std::unique_ptr<AudioOutput> inner_;

  // --- the thread that plays
  bool started_ = false;
  PaceClock pace_;

  // --- protected by lock_
  std::mutex lock_;
  std::condition_variable interrupted_;
  bool interruptRequested_ = false;
};

}  // namespace wavfeed::host::audio
