#pragma once

#include <optional>
#include <span>
#include <string>

#include "host/audio/driver/driver_settings.h"

namespace wavfeed::host::audio {

// Why a value is refused, said before the accepted form ("the buffers would not fit ..."); the
// empty text when the accepted form says it all.
using SettingRefusal = std::optional<std::string>;

// One of the driver's settings, whole: everything the program says or reads of it is here.
struct SettingEntry {
  Setting setting;
  const char* variable;      // the environment variable that holds it
  const char* defaultValue;  // the default as it would be written; nullptr: the default is unset
  const char* help;          // what it takes, for --help
  const char* acceptedForm;  // ends every message that refuses a value of it
  // Takes value into settings, or says why it cannot.
  SettingRefusal (*read)(const std::string& value, DriverSettings& settings);
  SettingOption option;  // how the command line gives it
};

// Every setting, in the order they are read and listed, one entry each.
std::span<const SettingEntry> SettingTable();

const SettingEntry& EntryOf(Setting setting);

// The failure (SETTING_REFUSED) that refuses value for setting: its variable, the value with its
// control bytes escaped, why (when there is more to say than the form), and the accepted form.
Failure Malformed(Setting setting, const std::string& value, const std::string& why = "");

}  // namespace wavfeed::host::audio
