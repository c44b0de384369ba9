#include "host/audio/resident/driver_loading.h"

#include <utility>

#include "host/audio/resident/driver_memory.h"
#include "host/audio/resident/report_file.h"
#include "host/audio/resident/setting_table.h"

namespace wavfeed::host::audio {
namespace {

// The ways to run without sound, for the failure that says none can be had: by the option, as a
// user types it, and by the variable, as a script sets it.
std::string OtherWays() {
  const SettingEntry& output = EntryOf(Setting::OUTPUT);
  const std::string option = std::string("-") + output.option.letter + " ";
  return "play silently with " + option + "null (" + output.variable +
         "=null), or to a file with " + option + "song-copy.wav";
}

void ClaimMemory(const DriverSettings& settings, AddressSpace& memory) {
  for (std::uint16_t index = 0; index < STATUS_BLOCK_BYTES; ++index) {
    const std::uint8_t value =
        index == STATUS_BUFFER_NUMBER_OFFSET ? settings.firstBufferNumber : 0;
    memory.WriteByte(StatusByteLinear(settings.statusSegment, settings.statusOffset, index), value);
  }
  for (const BufferPlace& buffer : LayoutOf(settings).buffers) {
    memory.Fill(buffer.linear, buffer.bytes, 0);
  }
}

// An output of the output table, by its name or, for the one set by a path, by the path.
SettingRefusal ReadOutput(const std::string& value, DriverSettings& settings) {
  const OutputEntry* entry = OutputSelectedBy(value);
  if (entry == nullptr) {
    return REFUSED;
  }
  settings.output = entry;
  settings.capturePath = entry->reads.capturePath ? value : "";
  return ACCEPTED;
}

SettingRefusal ReadDevice(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    return REFUSED;
  }
  settings.deviceName = value;
  return ACCEPTED;
}

SettingRefusal ReadDriver(const std::string& value, DriverSettings& settings) {
  if (value != "none") {
    return REFUSED;
  }
  settings.resident = false;
  return ACCEPTED;
}

}  // namespace

SettingEntry OutputSetting() {
  return {.setting = Setting::OUTPUT,
          .variable = "WAVFEED_OUTPUT",
          .defaultValue = DefaultOutput().name,
          .help = OutputsHelp(),
          .acceptedForm = OutputsAcceptedForm(),
          .read = ReadOutput,
          .option = Option("output=OUTPUT", 'o')};
}

SettingEntry DeviceSetting() {
  return {.setting = Setting::DEVICE,
          .variable = "WAVFEED_DEVICE",
          .defaultValue = nullptr,
          .help = DevicesHelp(),
          .acceptedForm = DevicesAcceptedForm(),
          .read = ReadDevice,
          .option = Option("device=NAME", 'd')};
}

SettingEntry DriverSetting() {
  return {.setting = Setting::DRIVER,
          .variable = "WAVFEED_DRIVER",
          .defaultValue = nullptr,
          .help = "none, to run with no driver resident",
          .acceptedForm = "use none, or leave it unset for the driver",
          .read = ReadDriver,
          .option = Flag("no-driver", "none")};
}

Expected<LoadedOutput> LoadDriverOutput(const DriverSettings& settings, AddressSpace& memory) {
  LoadedOutput loaded;
  if (!settings.reportPath.empty()) {
    if (auto failure = CheckReportWritable(settings.reportPath)) {
      return *std::move(failure);
    }
  }
  // The output's check last: taking a capture not there yet makes it, which a refusal of the
  // report must not have done.
  if (settings.resident && settings.output->check != nullptr) {
    if (auto failure = settings.output->check(OutputSettingsOf(settings), loaded)) {
      return *std::move(failure);
    }
  }
  if (!settings.resident) {
    return loaded;
  }
  if (auto failure = ReachSoundSystem(*settings.output, settings.deviceName, loaded)) {
    return Failure::LoadFailed(failure->sentence + ": " + OtherWays());
  }
  ClaimMemory(settings, memory);
  return loaded;
}

OutputSettings OutputSettingsOf(const DriverSettings& settings) {
  return {settings.capturePath, settings.deviceName};
}

PlaybackLayout LayoutOf(const DriverSettings& settings) {
  const std::uint32_t bufferBytes = BufferBytes(settings.paragraphs);
  const std::uint32_t buffer1 = AddressSpace::Linear(settings.buffer1Segment, 0);
  return {
      {{{1, buffer1, bufferBytes}, {2, buffer1 + bufferBytes, bufferBytes}}},
      StatusByteLinear(settings.statusSegment, settings.statusOffset, STATUS_BUFFER_NUMBER_OFFSET)};
}

}  // namespace wavfeed::host::audio
