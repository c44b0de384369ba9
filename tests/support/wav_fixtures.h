#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "wav_writer.h"

namespace wavfeed::testing {

// WAV files as today's tools write them, built chunk by chunk: a RIFF (or RF64) form, a format
// chunk of any length, metadata chunks before and after the data.

inline constexpr std::uint16_t FORMAT_PCM = 1;
inline constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

inline std::string LittleEndianBytes(std::uint64_t value, int byteCount) {
  std::string bytes;
  tools::AppendLittleEndian(bytes, static_cast<std::uint32_t>(value),
                            byteCount > 4 ? 4 : byteCount);
  if (byteCount > 4) {
    tools::AppendLittleEndian(bytes, static_cast<std::uint32_t>(value >> 32), byteCount - 4);
  }
  return bytes;
}

// An id, its body's size, the body and the pad byte an odd size takes. sizeField overrides the
// size written.
inline std::string WavChunk(const std::string& id, const std::string& body,
                            std::int64_t sizeField = -1) {
  const std::uint64_t size = sizeField < 0 ? body.size() : static_cast<std::uint64_t>(sizeField);
  return id + LittleEndianBytes(size, 4) + body +
         (body.size() % 2 == 1 ? std::string(1, '\0') : "");
}

// The same chunk as a careless writer leaves it: no pad byte after an odd size.
inline std::string WavChunkWithoutPad(const std::string& id, const std::string& body) {
  return id + LittleEndianBytes(body.size(), 4) + body;
}

struct FormatFields {
  std::uint16_t channels = 2;
  std::uint32_t rateHz = 44100;
  std::uint16_t bitsPerSample = 16;
  std::uint16_t formatCode = FORMAT_PCM;
};

// The body of a format chunk: the 16 bytes every format has, then cbSize and, for
// WAVE_FORMAT_EXTENSIBLE, its 22 bytes (valid bits, channel mask, the PCM sub-format's GUID).
inline std::string FormatBody(const FormatFields& fields, bool withExtensionSize = false) {
  const std::uint32_t blockAlign = fields.channels * (fields.bitsPerSample / 8u);
  std::string body = LittleEndianBytes(fields.formatCode, 2) +
                     LittleEndianBytes(fields.channels, 2) + LittleEndianBytes(fields.rateHz, 4) +
                     LittleEndianBytes(fields.rateHz * blockAlign, 4) +
                     LittleEndianBytes(blockAlign, 2) + LittleEndianBytes(fields.bitsPerSample, 2);
  if (fields.formatCode == FORMAT_EXTENSIBLE) {
    body += LittleEndianBytes(22, 2) + LittleEndianBytes(fields.bitsPerSample, 2) +
            LittleEndianBytes(3, 4);
    body += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
  } else if (withExtensionSize) {
    body += LittleEndianBytes(0, 2);
  }
  return body;
}

// A form of the given chunks: RIFF with its true size, or RF64 with the size field 0xFFFFFFFF.
inline std::string WavForm(const std::vector<std::string>& chunks,
                           const std::string& form = "RIFF") {
  std::string body = "WAVE";
  for (const std::string& chunk : chunks) {
    body += chunk;
  }
  return form + LittleEndianBytes(form == "RIFF" ? body.size() : 0xFFFFFFFF, 4) + body;
}

// A ds64 chunk for an RF64 form of riffBytes whose data chunk holds dataBytes.
inline std::string Ds64Chunk(std::uint64_t riffBytes, std::uint64_t dataBytes) {
  return WavChunk("ds64", LittleEndianBytes(riffBytes, 8) + LittleEndianBytes(dataBytes, 8) +
                              LittleEndianBytes(dataBytes / 4, 8) + LittleEndianBytes(0, 4));
}

// A tone in the left channel and silence in the right: a shift by two bytes anywhere swaps them,
// which a byte comparison shows.
inline std::string LeftToneData(std::size_t frames, double frequencyHz = 440,
                                double rateHz = 44100) {
  std::string data;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const double value =
        12000 * std::sin(2 * std::numbers::pi * frequencyHz * static_cast<double>(frame) / rateHz);
    tools::AppendLittleEndian(data,
                              static_cast<std::uint16_t>(static_cast<std::int16_t>(value) | 1), 2);
    tools::AppendLittleEndian(data, 0, 2);
  }
  return data;
}

}  // namespace wavfeed::testing
