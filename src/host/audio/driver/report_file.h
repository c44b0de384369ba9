#pragma once

#include <optional>
#include <string>

#include "host/audio/driver/playback_report.h"
#include "host/audio/failure.h"

namespace wavfeed::host::audio {

// Writes the report as JSON to path, replacing what the file held. The failure (OUTPUT_FAILED)
// names the file and the system's reason: "report to r.json failed: No space left on device".
std::optional<Failure> WriteReport(const std::string& path, const DriverReport& report);

}  // namespace wavfeed::host::audio
