/*
 * Turns the text of three settings into where the driver's buffers and status block lie and which
 * buffer number the block holds first, and does the address arithmetic for them. Each entry built
 * at the end carries a reader from the top, which parses a value and stores it in DriverSettings.
 * The load later passes those stored numbers to the arithmetic here to place and fill the memory.
 */
#include "host/audio/resident/driver_memory.h"

#include "host/audio/resident/setting_table.h"
#include "host/machine/address_space.h"

namespace wavfeed::host::audio {
namespace {

SettingRefusal ReadBuffers(const std::string& value, DriverSettings& settings) {
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return REFUSED;
  }
  // Checked before either field is stored, so a refused pair leaves the settings as they were.
  if (!BuffersFitAddressSpace(pair->first, pair->second)) {
    return "the two buffers would not lie wholly inside the address space (linear 0 to 10FFEF, "
           "buffer 2 at segment SSSS + PPPP up to FFFF)";
  }
  settings.buffer1Segment = pair->first;
  settings.paragraphs = pair->second;
  return ACCEPTED;
}

SettingRefusal ReadStatus(const std::string& value, DriverSettings& settings) {
  const auto pair = ParseHexPair(value);
  if (!pair) {
    return REFUSED;
  }
  // No range check is needed: even FFFF:FFFF is linear 10FFEF, the last address.
  settings.statusSegment = pair->first;
  settings.statusOffset = pair->second;
  return ACCEPTED;
}

SettingRefusal ReadFirst(const std::string& value, DriverSettings& settings) {
  const auto number = ParseDigits<std::uint8_t>(value, 10, 3);
  if (!number) {
    return REFUSED;
  }
  settings.firstBufferNumber = *number;
  return ACCEPTED;
}

}  // namespace

std::uint32_t StatusByteLinear(std::uint16_t segment, std::uint16_t offset, std::uint16_t index) {
  // The sum is computed as an int; the cast wraps it to 16 bits, so offset FFFF with index 1 gives
  // offset 0.
  return AddressSpace::Linear(segment, static_cast<std::uint16_t>(offset + index));
}

std::uint32_t BufferBytes(std::uint16_t paragraphs) { return paragraphs * PARAGRAPH_BYTES; }

std::uint32_t Buffer2Segment(std::uint16_t buffer1Segment, std::uint16_t paragraphs) {
  return static_cast<std::uint32_t>(buffer1Segment) + paragraphs;
}

bool BuffersFitAddressSpace(std::uint16_t buffer1Segment, std::uint16_t paragraphs) {
  const std::uint32_t end = AddressSpace::Linear(buffer1Segment, 0) + 2 * BufferBytes(paragraphs);
  // The second test is not implied by the first: FFFF:0001 ends at linear 100010, inside the
  // space, but puts buffer 2 at segment 10000.
  return end <= AddressSpace::SIZE_BYTES && Buffer2Segment(buffer1Segment, paragraphs) <= 0xFFFF;
}

SettingEntry BuffersSetting() {
  // The default puts buffer 2 at segment 9000 + 0400 = 9400.
  return {.setting = Setting::BUFFERS,
          .variable = "WAVFEED_BUFFERS",
          .defaultValue = "9000:0400",
          .help = "SSSS:PPPP, buffer 1's segment and paragraphs per buffer",
          .acceptedForm =
              "use SSSS:PPPP, buffer 1's segment and the paragraphs per buffer in hexadecimal",
          .read = ReadBuffers,
          .option = Option("buffers=SSSS:PPPP")};
}

// By default the status block lies low in conventional memory, where a driver loaded before the
// program would sit, well away from the default buffers.
SettingEntry StatusSetting() {
  return {.setting = Setting::STATUS,
          .variable = "WAVFEED_STATUS",
          .defaultValue = "0D00:0000",
          .help = "SSSS:OOOO, where the driver's status block lies",
          .acceptedForm = "use SSSS:OOOO, the status block's segment and offset in hexadecimal",
          .read = ReadStatus,
          .option = Option("status=SSSS:OOOO")};
}

SettingEntry FirstSetting() {
  return {.setting = Setting::FIRST,
          .variable = "WAVFEED_FIRST",
          .defaultValue = "0",
          .help = "0 to 255, the buffer number before playback starts",
          .acceptedForm = "use a decimal number from 0 to 255",
          .read = ReadFirst,
          .option = Option("first=N")};
}

}  // namespace wavfeed::host::audio
