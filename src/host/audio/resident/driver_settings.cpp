#include "host/audio/resident/driver_settings.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "host/audio/outputs/writable_path.h"
#include "host/audio/resident/driver_memory.h"
#include "host/audio/resident/setting_table.h"
#include "host/machine/address_space.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

// Linear addresses from begin to, not including, end.
struct LinearRange {
  std::uint32_t begin;
  std::uint32_t end;

  bool Holds(std::uint32_t linear) const { return begin <= linear && linear < end; }
  bool Overlaps(const LinearRange& other) const { return begin < other.end && other.begin < end; }
};

LinearRange BuffersOf(const DriverSettings& settings) {
  const std::uint32_t buffer1 = AddressSpace::Linear(settings.buffer1Segment, 0);
  return {buffer1, buffer1 + 2 * BufferBytes(settings.paragraphs)};
}

constexpr LinearRange PROGRAM_DATA = {
    AddressSpace::Linear(AddressSpace::PROGRAM_DATA_SEGMENT, 0),
    AddressSpace::Linear(AddressSpace::PROGRAM_DATA_SEGMENT, 0) + 0x10000};

bool StatusBlockIn(const DriverSettings& settings, const LinearRange& range) {
  for (std::uint16_t index = 0; index < STATUS_BLOCK_BYTES; ++index) {
    if (range.Holds(StatusByteLinear(settings.statusSegment, settings.statusOffset, index))) {
      return true;
    }
  }
  return false;
}

// The driver's status block, its buffers and the program's own memory must lie apart: a status
// byte inside a buffer is zeroed with it, and the program never sees the driver's flips. The
// refusal names the variable that was set, the status block's when both were.
std::optional<Failure> CheckLayout(const DriverSettings& settings,
                                   const EnvironmentLookup& lookup) {
  const std::string status = lookup(VariableName(Setting::STATUS)).value_or("");
  const std::string buffers = lookup(VariableName(Setting::BUFFERS)).value_or("");
  const LinearRange bufferRange = BuffersOf(settings);
  if (StatusBlockIn(settings, bufferRange)) {
    return !status.empty() ? Malformed(Setting::STATUS, status,
                                       "the status block would lie inside the driver's buffers")
                           : Malformed(Setting::BUFFERS, buffers,
                                       "the buffers would cover the driver's status block");
  }
  if (StatusBlockIn(settings, PROGRAM_DATA)) {
    return Malformed(Setting::STATUS, status,
                     "the status block would lie inside the program's own memory (segment 2000)");
  }
  if (bufferRange.Overlaps(PROGRAM_DATA)) {
    return Malformed(Setting::BUFFERS, buffers,
                     "the buffers would cover the program's own memory (segment 2000, linear "
                     "20000 to 2FFFF)");
  }
  return std::nullopt;
}

// The report written at unload would replace the capture's sound with its own text: refused
// whatever name leads to the capture (the same path, a link, a hard link, a link to a capture not
// made yet).
std::optional<Failure> CheckReportApartFromCapture(const DriverSettings& settings) {
  if (!settings.output->reads.capturePath || settings.reportPath.empty() ||
      !NameOneFile(settings.reportPath, settings.capturePath)) {
    return std::nullopt;
  }
  return Failure::SettingRefused(std::string(VariableName(Setting::REPORT)) +
                                 " names the capture: the report would write over " +
                                 text::PrintableText(settings.capturePath));
}

}  // namespace

const DriverSettings& DefaultDriverSettings() {
  static const DriverSettings DEFAULTS = [] {
    DriverSettings settings;
    for (const SettingEntry& entry : SettingTable()) {
      if (entry.defaultValue != nullptr) {
        entry.read(entry.defaultValue, settings);
      }
    }
    return settings;
  }();
  return DEFAULTS;
}

Expected<DriverSettings> ParseDriverSettings(const EnvironmentLookup& lookup) {
  DriverSettings settings = DefaultDriverSettings();
  for (const SettingEntry& entry : SettingTable()) {
    if (const std::optional<std::string> value = lookup(entry.variable)) {
      if (const SettingRefusal why = entry.read(*value, settings)) {
        return Malformed(entry.setting, *value, *why);
      }
    }
  }
  if (auto error = CheckLayout(settings, lookup)) {
    return *std::move(error);
  }
  if (auto error = CheckReportApartFromCapture(settings)) {
    return *std::move(error);
  }
  return settings;
}

Expected<std::unique_ptr<DriverSettings>> ReadDriverSettingsFromEnvironment() {
  auto parsed = ParseDriverSettings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  });
  if (auto* error = std::get_if<Failure>(&parsed)) {
    return std::move(*error);
  }
  return std::make_unique<DriverSettings>(std::get<DriverSettings>(std::move(parsed)));
}

}  // namespace wavfeed::host::audio
