#pragma once

#include "host/audio/outputs/audio_output.h"

namespace wavfeed::host::audio {

// Plays to no one, at once. With a clock in front of it, it keeps the real pace in silence.
class NullOutput final : public AudioOutput {
 public:
  std::optional<Failure> Play(std::span<const std::uint8_t>) override { return std::nullopt; }
  void Interrupt() override {}
  std::optional<Failure> Finish(bool) override { return std::nullopt; }
};

}  // namespace wavfeed::host::audio
