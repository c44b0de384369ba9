/*
 * Wraps another output and holds back each Play's return until the sound handed so far would have
 * been heard. Interrupt ends that wait and is passed on to the wrapped output.
 */
#include "host/audio/outputs/clock_paced_output.h"

#include <utility>

#include "host/audio/outputs/stream_timing.h"

namespace wavfeed::host::audio {

ClockPacedOutput::ClockPacedOutput(std::unique_ptr<AudioOutput> inner, std::uint16_t rateHz)
    : inner_(std::move(inner)), pace_(std::uint64_t{rateHz} * StreamTiming::BYTES_PER_FRAME) {}

// The lock is not held while the inner output plays, so that an Interrupt reaches it there.
std::optional<Failure> ClockPacedOutput::Play(std::span<const std::uint8_t> frames) {
  {
    std::lock_guard guard(lock_);
    if (interruptRequested_) {
      return std::nullopt;
    }
  }
  if (auto failure = inner_->Play(frames)) {
    return failure;
  }
  std::unique_lock guard(lock_);
  // The clock starts once the first inner Play has returned, so its time is not counted.
  if (!started_) {
    started_ = true;
    pace_.Start(Clock::now());
  }
  // The flag is tested before sleeping, so an Interrupt during the inner Play is not missed.
  interrupted_.wait_until(guard, pace_.Hand(frames.size()), [&] { return interruptRequested_; });
  return std::nullopt;
}

void ClockPacedOutput::Interrupt() {
  {
    std::lock_guard guard(lock_);
    interruptRequested_ = true;
  }
  interrupted_.notify_all();
  inner_->Interrupt();
}

std::optional<Failure> ClockPacedOutput::Finish(bool letSoundOut) {
  return inner_->Finish(letSoundOut);
}

}  // namespace wavfeed::host::audio
