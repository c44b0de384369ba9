/*
 * Turns the text of three settings into fields of DriverSettings, and describes each setting in an
 * entry that carries its reader. Whoever holds an entry calls its read function with the value; a
 * reader that refuses returns before it writes, so the settings stay as they were.
 */
#include "host/audio/driver/driver_loading.h"

#include "host/audio/driver/setting_table.h"

namespace wavfeed::host::audio {
namespace {

// An output of the output table, by its name or, for the one set by a path, by the path.
SettingRefusal ReadOutput(const std::string& value, DriverSettings& settings) {
  const OutputEntry* entry = OutputSelectedBy(value);
  if (entry == nullptr) {
    return REFUSED;
  }
  settings.output = entry;
  // Only an output chosen by a path keeps the value; for one chosen by name the path is emptied,
  // so none is left from before.
  settings.capturePath = entry->reads.capturePath ? value : "";
  return ACCEPTED;
}

// Empty text is refused because an empty deviceName already means the sound system's own choice.
SettingRefusal ReadDevice(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    return REFUSED;
  }
  settings.deviceName = value;
  return ACCEPTED;
}

// Can only switch the driver off: resident starts as true, and no value sets it back.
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
          .read = ReadOutput};
}

SettingEntry DeviceSetting() {
  return {.setting = Setting::DEVICE,
          .variable = "WAVFEED_DEVICE",
          .defaultValue = nullptr,
          .help = DevicesHelp(),
          .acceptedForm = DevicesAcceptedForm(),
          .read = ReadDevice};
}

SettingEntry DriverSetting() {
  return {.setting = Setting::DRIVER,
          .variable = "WAVFEED_DRIVER",
          .defaultValue = nullptr,
          .help = "none, to run with no driver resident",
          .acceptedForm = "use none, or leave it unset for the driver",
          .read = ReadDriver};
}

}  // namespace wavfeed::host::audio
