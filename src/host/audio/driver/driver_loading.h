#pragma once

namespace wavfeed::host::audio {

struct SettingEntry;  // see setting_table.h

// The settings the driver's load reads: whether it is resident, the output it plays to (one of
// the output table's) and the device a sound system plays on.
SettingEntry OutputSetting();
SettingEntry DeviceSetting();
SettingEntry DriverSetting();

}  // namespace wavfeed::host::audio
