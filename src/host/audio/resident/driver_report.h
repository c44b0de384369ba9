#pragma once

#include <optional>
#include <string>

#include "host/audio/outputs/output_table.h"
#include "host/audio/resident/driver_settings.h"
#include "host/audio/resident/playback_report.h"
#include "host/audio/resident/playback_session.h"

namespace wavfeed::host::audio {

// What the start call tells the report: whether it came, at which rate, and why it refused to
// play, if it did.
struct StartShare {
  bool started = false;
  std::uint16_t rateHz = 0;
  std::optional<std::string> refusal;
};

// The report, assembled in one place from what each part tells it: the settings, what the load
// reached (loaded), the start call, and the session's share at its end (nullopt when none was
// made). The notices come in the order they arose: the load's, the start call's, the session's.
DriverReport AssembleReport(const DriverSettings& settings, const LoadedOutput& loaded,
                            const StartShare& start, const std::optional<SessionShare>& session);

}  // namespace wavfeed::host::audio
