#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wavfeed::host::audio {

// The canonical 44-byte header of a PCM WAV file: RIFF, a 16-byte format chunk, then the data
// chunk's header. Written once here for every writer of WAV files: the capture, and the tools and
// tests that make sample files (which vary the format to make files the player must refuse).
// Header-only, so that a tool can make a sample without the driver's library.

inline constexpr std::size_t WAV_HEADER_BYTES = 44;

struct WavFormat {
  std::uint16_t channels = 2;
  std::uint32_t rateHz = 44100;
  std::uint16_t bitsPerSample = 16;
};

// The header for dataBytes bytes of sample data. The RIFF size wraps past 4 GiB as the field does;
// a writer keeps dataBytes small enough for it.
constexpr std::array<std::uint8_t, WAV_HEADER_BYTES> CanonicalWavHeader(const WavFormat& format,
                                                                        std::uint32_t dataBytes) {
  std::array<std::uint8_t, WAV_HEADER_BYTES> header{};
  std::size_t at = 0;
  const auto put = [&](std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
      header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  const auto tag = [&](const char(&text)[5]) {
    for (int i = 0; i < 4; ++i) {
      header[at++] = static_cast<std::uint8_t>(text[i]);
    }
  };
  const std::uint32_t blockAlign = format.channels * (format.bitsPerSample / 8u);
  tag("RIFF");
  put(static_cast<std::uint32_t>(WAV_HEADER_BYTES - 8) + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);  // the format chunk's size
  put(1, 2);   // PCM
  put(format.channels, 2);
  put(format.rateHz, 4);
  put(format.rateHz * blockAlign, 4);
  put(blockAlign, 2);
  put(format.bitsPerSample, 2);
  tag("data");
  put(dataBytes, 4);
  return header;
}

}  // namespace wavfeed::host::audio
