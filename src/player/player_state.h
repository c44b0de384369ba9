#pragma once

#include <cstdint>
#include <optional>

#include "runtime/byte_string.h"

namespace wavfeed::player {

inline constexpr std::int16_t WAV_HEADER_SIZE = 44;
inline constexpr std::int16_t SAMPLE_FILE_NUMBER = 1;  // the one file the Player opens

// The Player's variables, one instance owned by the main sequence for the whole run. The 16-bit
// fields are held as signed values; arithmetic on them wraps modulo 65536.
struct PlayerState {
  runtime::ByteString fileName;
  runtime::ByteString chunk;  // the header first, then each chunk of sample data
  std::int16_t statusSegment = 0;
  std::int16_t statusOffset = 0;
  std::uint8_t currentBuffer = 0;  // the buffer-number byte as last read
  std::uint8_t lastBuffer = 0;     // the buffer number last reported
  std::int16_t buffer1Segment = 0;
  std::int16_t bufferSize = 0;  // paragraphs while the buffer query runs, bytes after it
  std::int16_t buffer2Segment = 0;
  std::int16_t sampleRate = 0;
  // Where the sample data stands, as the header check found it: bytes of it already read, and
  // how many are left to read (nullopt: to the end of the input).
  runtime::ByteString dataStart;
  std::optional<std::uint64_t> dataBytesLeft;
};

}  // namespace wavfeed::player
