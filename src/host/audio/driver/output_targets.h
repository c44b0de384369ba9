#pragma once

#include <string>

#include "host/audio/failure.h"
#include "host/audio/outputs/capture_lock.h"

namespace wavfeed::host::audio {

struct DriverSettings;  // see driver_settings.h

// The files the driver will write, checked when it loads, before anything is drawn or played:
// the capture, when the output is one and the driver is resident, and the report. Gives the
// capture held for this run from now on (nothing held when there is none to hold), or the
// failure (LOAD_FAILED) of the first that cannot be written: "capture to out/take.wav failed: No
// such file or directory", "report to r.json failed: Is a directory", "capture to take.wav failed:
// another run is writing it". Nothing is truncated here; a capture not there yet is made empty, to
// be held (capture_lock.h), and the report is made when it is written.
Expected<HeldCapture> ClaimOutputTargets(const DriverSettings& settings);

}  // namespace wavfeed::host::audio
