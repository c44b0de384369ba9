#pragma once

#include <optional>
#include <string>

#include "host/audio/failure.h"
#include "host/audio/resident/playback_report.h"

namespace wavfeed::host::audio {

struct SettingEntry;  // see setting_table.h

// The setting of the file the report is written to.
SettingEntry ReportSetting();

// Why the report could not be written at unload, asked when the driver loads, before anything is
// drawn: the failure (LOAD_FAILED) "report to r.json failed: Is a directory". Nothing is created
// or truncated: the report is made when it is written.
std::optional<Failure> CheckReportWritable(const std::string& path);

// Writes the report as JSON to path, replacing what the file held. The failure (OUTPUT_FAILED)
// names the file and the system's reason: "report to r.json failed: No space left on device".
std::optional<Failure> WriteReport(const std::string& path, const DriverReport& report);

}  // namespace wavfeed::host::audio
