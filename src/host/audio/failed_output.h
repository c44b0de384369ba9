#pragma once

#include <utility>

#include "host/audio/audio_output.h"

namespace wavfeed::host::audio {

// An output that could not be opened at the start call: its first Play gives the failure, on
// the thread that plays, as every output's failure is told.
class FailedOutput final : public AudioOutput {
 public:
  explicit FailedOutput(OutputFailure failure) : failure_(std::move(failure)) {}
  std::optional<OutputFailure> Play(std::span<const std::uint8_t>) override { return failure_; }
  void Interrupt() override {}
  void Finish(bool) override {}

 private:
  const OutputFailure failure_;
};

}  // namespace wavfeed::host::audio
