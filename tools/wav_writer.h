#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wavfeed::tools {

// The fields of a canonical 44-byte PCM WAV header that a test or a sample may want to vary.
struct WavHeaderFields {
  std::uint16_t channels = 2;
  std::uint32_t rateHz = 44100;
  std::uint16_t bitsPerSample = 16;
};

inline void AppendLittleEndian(std::string& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// The 44-byte header for dataBytes bytes of sample data.
inline std::string WavHeader(const WavHeaderFields& fields, std::uint32_t dataBytes) {
  const std::uint32_t blockAlign = fields.channels * (fields.bitsPerSample / 8u);
  std::string header = "RIFF";
  AppendLittleEndian(header, 36 + dataBytes, 4);
  header += "WAVEfmt ";
  AppendLittleEndian(header, 16, 4);
  AppendLittleEndian(header, 1, 2);  // PCM
  AppendLittleEndian(header, fields.channels, 2);
  AppendLittleEndian(header, fields.rateHz, 4);
  AppendLittleEndian(header, fields.rateHz * blockAlign, 4);
  AppendLittleEndian(header, blockAlign, 2);
  AppendLittleEndian(header, fields.bitsPerSample, 2);
  header += "data";
  AppendLittleEndian(header, dataBytes, 4);
  return header;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

inline void WriteWavFile(const std::string& path, const WavHeaderFields& fields,
                         const std::string& data) {
  WriteFileBytes(path, WavHeader(fields, static_cast<std::uint32_t>(data.size())) + data);
}

}  // namespace wavfeed::tools
