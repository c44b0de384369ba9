#pragma once

// What the sound tests play and how they judge what a sound server's sink played: random
// samples, the recording held against the data, the transcript and report of a played song,
// and the sanitizer settings for a run of the program.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "e2e/e2e_support.h"

namespace wavfeed::testing {

inline constexpr std::size_t BYTES_PER_FRAME = 4;

// Full-range samples from a seeded generator: every bit of every sample varies, so a volume
// change, a resampling, a lost, doubled or shifted frame shows in a byte comparison.
inline std::string RandomSamples(std::size_t frames, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string data(frames * BYTES_PER_FRAME, '\0');
  for (std::size_t at = 0; at < data.size(); at += 4) {
    const std::uint32_t bits = generator();
    std::memcpy(&data[at], &bits, 4);
  }
  return data;
}

// "" when the recording holds only silence, then exactly the data, then only silence; else
// what is wrong with it.
inline std::string CaptureFault(const std::string& capture, const std::string& data) {
  const std::size_t captureSound = capture.find_first_not_of('\0');
  const std::size_t dataSound = data.find_first_not_of('\0');
  if (captureSound == std::string::npos) {
    return "the server's sink played only silence";
  }
  if (captureSound < dataSound) {
    return "sound before the data, at recorded byte " + std::to_string(captureSound);
  }
  const std::size_t begin = captureSound - dataSound;
  if (begin % BYTES_PER_FRAME != 0) {
    return "the data begins in the middle of a frame, at recorded byte " + std::to_string(begin);
  }
  const std::size_t recorded = std::min(data.size(), capture.size() - begin);
  const auto mismatch =
      std::mismatch(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(recorded),
                    capture.begin() + static_cast<std::ptrdiff_t>(begin));
  if (mismatch.first != data.begin() + static_cast<std::ptrdiff_t>(recorded)) {
    return "the recording differs from the data at data byte " +
           std::to_string(mismatch.first - data.begin()) + " of " + std::to_string(data.size());
  }
  if (recorded < data.size()) {
    return "the recording ends " + std::to_string(recorded) + " bytes into the " +
           std::to_string(data.size()) + " data bytes";
  }
  const std::size_t after = capture.find_first_not_of('\0', begin + data.size());
  if (after != std::string::npos) {
    return "sound after the data, at recorded byte " + std::to_string(after);
  }
  return "";
}

// The first two chunks fill both buffers before the start call; each later chunk answers one
// change of the buffer number, which runs 1, 2, 1, ... from its first value 0.
inline std::string BufferDigits(std::size_t dataBytes) {
  const std::size_t chunks = (dataBytes + CHUNK_BYTES - 1) / CHUNK_BYTES;
  std::string digits;
  for (std::size_t chunk = 2; chunk < chunks; ++chunk) {
    digits += chunk % 2 == 0 ? '1' : '2';
  }
  return digits;
}

inline std::string PlayedTranscript(std::size_t dataBytes) {
  return OpeningLines("song.wav") + DEFAULT_BUFFER_LINE +
         "Next buffer numbers: " + BufferDigits(dataBytes);
}

// As for a user: no output, device, pace or sink chosen by whoever runs the tests, so that the
// program must find the sound system by itself.
inline void UnsetTheTestersSoundChoices() {
  for (const char* name : {"WAVFEED_OUTPUT", "WAVFEED_DEVICE", "WAVFEED_PACE", "WAVFEED_BUFFERS",
                           "WAVFEED_STATUS", "WAVFEED_FIRST", "WAVFEED_DRIVER", "WAVFEED_REPORT",
                           "PULSE_SINK", "PIPEWIRE_REMOTE", "XDG_RUNTIME_DIR"}) {
    unsetenv(name);
  }
}

// Writes a file of random samples at path and returns its sample data.
inline std::string RandomFile(const std::string& path, std::uint32_t rateHz, std::size_t frames) {
  const std::string data = RandomSamples(frames, rateHz);
  tools::WriteWavFile(path, {2, rateHz, 16}, data);
  return data;
}

inline constexpr const char* SANITIZER_LOG = "sanitizer";

// What a sanitizer build of the program reported into folder, for a failure's message.
inline std::string SanitizerReportsIn(const std::filesystem::path& folder) {
  std::string reports;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(SANITIZER_LOG)) {
      reports += ReadWholeFile(entry.path().string());
    }
  }
  return reports;
}

// The sanitizer runtimes' settings for a run of the program; a plain build ignores them. Their
// reports go to files, so that standard error holds only the program's own lines.
inline Environment SanitizerSettings(const std::string& logPath) {
  auto extended = [](const char* name, const std::string& more) {
    const char* current = std::getenv(name);
    const bool empty = current == nullptr || *current == '\0';
    const std::string before = empty ? "" : std::string(current) + ":";
    return std::pair<std::string, std::string>(name, before + more);
  };
  const std::string log = "log_path=" + logPath;
  return {extended("ASAN_OPTIONS", log), extended("UBSAN_OPTIONS", log),
          extended("TSAN_OPTIONS", log)};
}

}  // namespace wavfeed::testing
