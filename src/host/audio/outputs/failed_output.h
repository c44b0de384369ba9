#pragma once

#include <utility>

#include "host/audio/outputs/audio_output.h"

namespace wavfeed::host::audio {

// An output that could not be opened at the start call: its first Play gives the failure, on
// the thread that plays, as every output's failure is told.
class FailedOutput final : public AudioOutput {
 public:
  explicit FailedOutput(Failure failure) : failure_(std::move(failure)) {}
  std::optional<Failure> Play(std::span<const std::uint8_t>) override { return failure_; }
  void Interrupt() override {}
  std::optional<Failure> Finish(bool) override { return std::nullopt; }

 private:
  const Failure failure_;
};

}  // namespace wavfeed::host::audio
