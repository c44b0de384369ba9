#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/audio/audio_output.h"

namespace wavfeed::host::audio {

// Appends every buffer it is handed, in order, to a two-channel 16-bit PCM WAV file at the rate
// it was opened with. The header is written as a placeholder when the file opens and gets its
// true sizes at Finish, whether the sound was let out or cut. Unpaced.
class WavCaptureOutput final : public AudioOutput {
 public:
  // Creates or truncates the file at path; on failure, a sentence saying why.
  static std::variant<std::unique_ptr<WavCaptureOutput>, std::string> Open(const std::string& path,
                                                                           std::uint16_t rateHz);
  ~WavCaptureOutput() override;

  void Play(std::span<const std::uint8_t> frames) override;
  void Interrupt() override {}
  void Finish(bool letSoundOut) override;

  // A sentence on what went wrong while writing (the capture is then incomplete); nullopt when
  // nothing did. Read after Finish.
  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  WavCaptureOutput(std::FILE* file, std::string path, std::uint16_t rateHz);
  void Fail(const char* doing);

  // --- driver thread until Finish, then the unloading thread
  std::FILE* file_;
  const std::string path_;
  const std::uint16_t rateHz_;
  std::uint32_t dataBytes_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace wavfeed::host::audio
