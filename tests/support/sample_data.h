#pragma once

#include <cstdint>
#include <string>

namespace wavfeed::testing {

// Sample data that is never silent and never repeats within a chunk, so a lost, doubled or
// shifted chunk shows in a byte comparison.
inline std::string NoisyData(std::size_t byteCount, std::uint32_t seed = 1) {
  std::string data(byteCount, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : data) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>((state >> 24) | 1);
  }
  return data;
}

// True when bytes holds only zeros.
inline bool IsSilence(const std::string& bytes) {
  return bytes.find_first_not_of('\0') == std::string::npos;
}

}  // namespace wavfeed::testing
