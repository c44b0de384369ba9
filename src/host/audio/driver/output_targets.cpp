/*
 * Checks that the files a run will write can be written, then takes hold of the capture and hands
 * that hold to the caller. The first problem ends the work with a failure naming the file and the
 * reason.
 */
#include "host/audio/driver/output_targets.h"

#include <optional>

#include "host/audio/driver/driver_settings.h"
#include "host/audio/driver/output_path.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

Failure FailureOf(const char* what, const std::string& path, const std::string& why) {
  return Failure::LoadFailed(std::string(what) + " to " + text::PrintableText(path) +
                             " failed: " + why);
}

}  // namespace

Expected<HeldCapture> ClaimOutputTargets(const DriverSettings& settings) {
  // A capture output counts only with the driver resident; without it the capture path is neither
  // checked nor taken.
  const bool captures = settings.resident && settings.output == OutputKind::CAPTURE;
  if (captures) {
    if (const std::optional<std::string> why = WhyUnwritable(settings.capturePath)) {
      return FailureOf("capture", settings.capturePath, *why);
    }
  }
  // The report is checked whether or not the driver is resident, but only the capture is held.
  if (!settings.reportPath.empty()) {
    if (const std::optional<std::string> why = WhyUnwritable(settings.reportPath)) {
      return FailureOf("report", settings.reportPath, *why);
    }
  }
  if (!captures) {
    // An empty hold is success too: there is no capture to keep.
    return HeldCapture();
  }
  // Taken last: taking a capture not there yet makes it, which a refusal must not have done.
  auto taken = HeldCapture::Take(settings.capturePath);
  if (const auto* refused = std::get_if<Failure>(&taken)) {
    return FailureOf("capture", settings.capturePath, refused->sentence);
  }
  return taken;
}

}  // namespace wavfeed::host::audio
