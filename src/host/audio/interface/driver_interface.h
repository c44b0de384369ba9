#pragma once

#include <cstdint>

namespace wavfeed::host::audio {

// The resident audio driver's interface, as the driver ships it to the programs that call it:
// what both sides of the calls must agree on, written down once.
//
// Calls: software interrupt AUDIO_DRIVER_INT with the function in AX. Every register the call
// does not answer in goes back as it came.
//   DRV_QUERY_STATUS  answers ES:DI, the status block
//   DRV_GET_BUFFERS   answers BX, buffer 1's segment, and CX, the paragraphs per buffer
//   DRV_START         BX holds the sample rate in Hz; the driver plays buffer 1, 2, 1 ...
//   DRV_STOP          the driver plays no more and stops changing its status block
//
// Status block: STATUS_BLOCK_BYTES bytes at ES:DI, the offset wrapping inside the segment.
// Byte STATUS_BUFFER_NUMBER_OFFSET is the buffer number: once the driver has played a buffer it
// writes that buffer's number there (1 for buffer 1, 2 for buffer 2), and the buffer may be
// refilled while the other one plays. The other bytes are reserved and stay 0.
//
// Buffers: buffer 1 at BX:0, buffer 2 right behind it at (BX + CX):0, each CX paragraphs of
// PARAGRAPH_BYTES bytes, holding frames of FRAME_BYTES bytes: two channels of 16-bit little-endian
// samples.
inline constexpr std::uint8_t AUDIO_DRIVER_INT = 0x64;
inline constexpr std::uint16_t DRV_QUERY_STATUS = 0x0300;
inline constexpr std::uint16_t DRV_GET_BUFFERS = 0x5000;
inline constexpr std::uint16_t DRV_START = 0x5100;
inline constexpr std::uint16_t DRV_STOP = 0x2100;

inline constexpr std::uint16_t STATUS_BLOCK_BYTES = 16;
inline constexpr std::uint16_t STATUS_BUFFER_NUMBER_OFFSET = 11;
inline constexpr std::uint16_t PARAGRAPH_BYTES = 16;
inline constexpr std::uint32_t FRAME_BYTES = 4;

}  // namespace wavfeed::host::audio
