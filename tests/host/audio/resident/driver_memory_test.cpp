/*
 * Checks the arithmetic that turns 16-bit segments, offsets and paragraph counts into linear
 * addresses, buffer positions and byte sizes. The functions take plain numbers, so the tables work
 * without a driver or any memory behind them, and their rows sit at the edges where 16 bits
 * overflow.
 */
#include "host/audio/resident/driver_memory.h"

#include <gtest/gtest.h>

namespace wavfeed::host::audio {
namespace {

struct StatusByteCase {
  std::uint16_t segment;
  std::uint16_t offset;
  std::uint16_t index;
  std::uint32_t linear;
};

// The offset and index are added modulo 0x10000 before the segment is applied: 0xFFF5 + 11 gives
// 0, hence 0x0D000, while 0xFFF5 + 10 stays at 0xFFFF, hence 0x1CFFF.
TEST(DriverMemoryTest, StatusBytesWrapWithinTheirSegment) {
  const StatusByteCase cases[] = {
      {0x0D00, 0x0000, 11, 0x0D00B}, {0x0D00, 0x8000, 11, 0x1500B}, {0x0D00, 0xFFF5, 11, 0x0D000},
      {0x0D00, 0xFFF5, 10, 0x1CFFF}, {0xFFFF, 0xFFFF, 0, 0x10FFEF}, {0xFFFF, 0xFFFF, 15, 0xFFFFE},
  };
  for (const StatusByteCase& byte : cases) {
    EXPECT_EQ(StatusByteLinear(byte.segment, byte.offset, byte.index), byte.linear)
        << std::hex << byte.segment << ":" << byte.offset << " + " << byte.index;
  }
}

struct GeometryCase {
  std::uint16_t buffer1Segment;
  std::uint16_t paragraphs;
  // Wider than a segment, because the sum can pass 0xFFFF.
  std::uint32_t buffer2Segment;
  bool fits;
};

TEST(DriverMemoryTest, Buffer2FollowsBuffer1AndBothMustFitTheAddressSpace) {
  // One more paragraph moves buffer 2 and also lengthens it, so its end moves 32 bytes: from
  // 0xD000, 0x1FFF paragraphs end at 0x10FFE0 and 0x2000 at 0x110000.
  const GeometryCase cases[] = {
      {0x9000, 0x0400, 0x9400, true},
      {0x9000, 0x07FE, 0x97FE, true},
      {0x0000, 0x0000, 0x0000, true},
      {0xD000, 0x1FFF, 0xEFFF, true},
      {0xD000, 0x2000, 0xF000, false},  // ends 16 bytes past the space
      {0xFFFF, 0x0000, 0xFFFF, true},
      {0xFFFF, 0x0001, 0x10000, false},  // buffer 2 has no segment
      {0xFFFF, 0xFFFF, 0x1FFFE, false},
  };
  for (const GeometryCase& geometry : cases) {
    SCOPED_TRACE(geometry.buffer1Segment);
    EXPECT_EQ(Buffer2Segment(geometry.buffer1Segment, geometry.paragraphs),
              geometry.buffer2Segment);
    EXPECT_EQ(BuffersFitAddressSpace(geometry.buffer1Segment, geometry.paragraphs), geometry.fits);
  }
  EXPECT_EQ(BufferBytes(0x0400), 16384u);
  EXPECT_EQ(BufferBytes(0xFFFF), 0xFFFF0u);
}

}  // namespace
}  // namespace wavfeed::host::audio
