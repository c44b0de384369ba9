#pragma once

#include <cstdint>

namespace wavfeed::host::audio {

// The driver's memory as real-mode code reaches it.
//
// Status block: STATUS_BLOCK_BYTES bytes at segment:offset, the offset wrapping inside the
// segment, so a block that begins 11 bytes before the end of its segment has its buffer-number
// byte at offset 0 of that same segment. Byte STATUS_BUFFER_NUMBER_OFFSET is the buffer number;
// the other bytes are reserved and stay 0.
//
// Buffers: buffer 1 at buffer1Segment:0, buffer 2 at (buffer1Segment + paragraphs):0, each
// paragraphs x 16 bytes, so buffer 2 begins right behind buffer 1.
inline constexpr std::uint16_t STATUS_BLOCK_BYTES = 16;
inline constexpr std::uint16_t STATUS_BUFFER_NUMBER_OFFSET = 11;
inline constexpr std::uint32_t PARAGRAPH_BYTES = 16;

// Linear address of byte index of the status block at segment:offset.
std::uint32_t StatusByteLinear(std::uint16_t segment, std::uint16_t offset, std::uint16_t index);

std::uint32_t BufferBytes(std::uint16_t paragraphs);

// Buffer 2's segment as a 32-bit number, so that one past 0xFFFF shows.
std::uint32_t Buffer2Segment(std::uint16_t buffer1Segment, std::uint16_t paragraphs);

// True when both buffers lie wholly inside the address space and buffer 2's segment is a
// 16-bit number, so that the program reaches it at BX + CX.
bool BuffersFitAddressSpace(std::uint16_t buffer1Segment, std::uint16_t paragraphs);

}  // namespace wavfeed::host::audio
