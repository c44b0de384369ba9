#pragma once

#include <cstdint>

#include "host/audio/interface/driver_interface.h"

namespace wavfeed::host::audio {

struct SettingEntry;  // see setting_table.h

// The driver's memory (driver_interface.h) where it lies in the address space. The status
// block's offset wraps inside its segment, so a block that begins 11 bytes before the end of its
// segment has its buffer-number byte at offset 0 of that same segment.

// Linear address of byte index of the status block at segment:offset.
std::uint32_t StatusByteLinear(std::uint16_t segment, std::uint16_t offset, std::uint16_t index);

std::uint32_t BufferBytes(std::uint16_t paragraphs);

// Buffer 2's segment as a 32-bit number, so that one past 0xFFFF shows.
std::uint32_t Buffer2Segment(std::uint16_t buffer1Segment, std::uint16_t paragraphs);

// True when both buffers lie wholly inside the address space and buffer 2's segment is a
// 16-bit number, so that the program reaches it at BX + CX.
bool BuffersFitAddressSpace(std::uint16_t buffer1Segment, std::uint16_t paragraphs);

// The settings of where the driver's memory lies and what it holds first.
SettingEntry BuffersSetting();
SettingEntry StatusSetting();
SettingEntry FirstSetting();

}  // namespace wavfeed::host::audio
