/*
 * Hands each buffer to the inner output, then sleeps until all frames handed so far have lasted
 * their time. Interrupt, from another thread, sets a flag under lock_ that ends the sleep and
 * makes later Plays return at once without handing anything on, since nothing here clears it.
 */
#include "host/audio/outputs/clock_paced_output.h"

#include <utility>

#include "host/audio/outputs/stream_timing.h"

namespace wavfeed::host::audio {
namespace {
constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
}  // namespace

ClockPacedOutput::ClockPacedOutput(std::unique_ptr<AudioOutput> inner, std::uint16_t rateHz)
    : inner_(std::move(inner)), rateHz_(rateHz) {}

// Whole seconds first, so that hours of frames times 10^9 never overflow.
ClockPacedOutput::Clock::duration ClockPacedOutput::DurationOf(std::uint64_t frames) const {
  const std::uint64_t seconds = frames / rateHz_;
  // At 44100 Hz, 66150 frames give 1 s and a remainder of 22050, so 500,000,000 ns. The remainder
  // stays below rateHz_, which keeps the product small.
  const std::uint64_t nanoseconds = (frames % rateHz_) * NANOSECONDS_PER_SECOND / rateHz_;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                     std::chrono::nanoseconds(nanoseconds));
}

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
  // Time starts once the first inner Play has returned, so a slow first call doesn't eat into that
  // buffer's wait.
  if (!started_) {
    started_ = true;
    startedAt_ = Clock::now();
  }
  framesHanded_ += frames.size() / StreamTiming::BYTES_PER_FRAME;
  // The flag is tested before sleeping, so an Interrupt that came during the inner Play isn't
  // missed.
  interrupted_.wait_until(guard, startedAt_ + DurationOf(framesHanded_),
                          [&] { return interruptRequested_; });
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
