/*
 * Works out where the driver's status bytes and its two adjoining buffers lie, and whether those
 * buffers fit.
 */
#include "host/audio/driver/driver_memory.h"

#include "host/machine/address_space.h"

namespace wavfeed::host::audio {

std::uint32_t StatusByteLinear(std::uint16_t segment, std::uint16_t offset, std::uint16_t index) {
  // The cast drops the carry: offset 0xFFFF with index 1 gives offset 0.
  return AddressSpace::Linear(segment, static_cast<std::uint16_t>(offset + index));
}

std::uint32_t BufferBytes(std::uint16_t paragraphs) { return paragraphs * PARAGRAPH_BYTES; }

std::uint32_t Buffer2Segment(std::uint16_t buffer1Segment, std::uint16_t paragraphs) {
  // Widened before adding: 0xFFFF plus 1 gives 0x10000, which the check below refuses.
  return static_cast<std::uint32_t>(buffer1Segment) + paragraphs;
}

bool BuffersFitAddressSpace(std::uint16_t buffer1Segment, std::uint16_t paragraphs) {
  const std::uint32_t end = AddressSpace::Linear(buffer1Segment, 0) + 2 * BufferBytes(paragraphs);
  return end <= AddressSpace::SIZE_BYTES && Buffer2Segment(buffer1Segment, paragraphs) <= 0xFFFF;
}

}  // namespace wavfeed::host::audio
