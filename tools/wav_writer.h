#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/audio/outputs/wav_header.h"

namespace wavfeed::tools {

// The fields of a canonical 44-byte PCM WAV header that a test or a sample may want to vary.
using WavHeaderFields = host::audio::WavFormat;

inline void AppendLittleEndian(std::string& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// The 44-byte header for dataBytes bytes of sample data, as the capture writes it too.
inline std::string WavHeader(const WavHeaderFields& fields, std::uint32_t dataBytes) {
  const auto header = host::audio::CanonicalWavHeader(fields, dataBytes);
  return {header.begin(), header.end()};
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
