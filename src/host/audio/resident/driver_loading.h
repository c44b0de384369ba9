#pragma once

#include "host/audio/outputs/output_table.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/playback.h"
#include "host/machine/address_space.h"

namespace wavfeed::host::audio {

struct SettingEntry;  // see setting_table.h

// The settings the driver's load reads: whether it is resident, the output it plays to (one of
// the output table's) and the device a sound system plays on.
SettingEntry OutputSetting();
SettingEntry DeviceSetting();
SettingEntry DriverSetting();

// The driver's load: what can be known before anything is drawn or played. Checks the output's
// files (the output's own check: the capture writable and held against other runs) and the
// report's, then, when the driver is resident, reaches the sound system its output plays through
// and claims its status block (the buffer-number byte set to the first number) and its two
// buffers (zeroed). Gives what the output took and reached, or the failure (LOAD_FAILED) with
// nothing claimed: its sound output cannot be had (the sentence says what was tried and how to
// play silently or to a file instead), or the capture or the report cannot be written (the
// sentence says which and why).
Expected<LoadedOutput> LoadDriverOutput(const DriverSettings& settings, AddressSpace& memory);

// What of the settings the output reads.
OutputSettings OutputSettingsOf(const DriverSettings& settings);

// Where the status byte and the buffers lie.
PlaybackLayout LayoutOf(const DriverSettings& settings);

}  // namespace wavfeed::host::audio
