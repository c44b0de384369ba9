#include "host/audio/outputs/wav_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace wavfeed::host::audio {
namespace {

struct HeaderCase {
  const char* label;
  WavFormat format;
  std::uint32_t dataBytes;
  std::array<std::uint8_t, WAV_HEADER_BYTES> expected;  // as other writers write it, byte by byte
};

// Every writer of the program's WAV files (the capture, the tools, the tests' samples) takes its
// header from here, so the bytes are held to the file format written out by hand.
TEST(WavHeaderTest, TheCanonicalHeaderIsTheFormatsOwnBytes) {
  const HeaderCase cases[] = {
      {"the capture's: stereo 16-bit at 44100 Hz, 16 KiB",
       {2, 44100, 16},
       16384,
       {'R',  'I',  'F',  'F',  0x24, 0x40, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x00, 0x40, 0x00, 0x00}},
      {"a placeholder: no data yet",
       {2, 8000, 16},
       0,
       {'R',  'I',  'F',  'F',  0x24, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x00, 0x7D,
        0x00, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00}},
      {"mono 8-bit, for a file the player refuses",
       {1, 11025, 8},
       3,
       {'R',  'I',  'F',  'F',  0x27, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x11, 0x2B, 0x00, 0x00, 0x11, 0x2B,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a',  0x03, 0x00, 0x00, 0x00}},
  };
  for (const HeaderCase& row : cases) {
    EXPECT_EQ(CanonicalWavHeader(row.format, row.dataBytes), row.expected) << row.label;
  }
}

}  // namespace
}  // namespace wavfeed::host::audio
