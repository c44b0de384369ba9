/*
 * Tests the capture and report paths and takes the capture, giving back either the held capture or
 * one sentence for the first failure, the capture's before the report's.
 */
#include "host/audio/output_targets.h"

#include <optional>

#include "host/audio/driver_settings.h"
#include "host/audio/output_path.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

std::string FailureOf(const char* what, const std::string& path, const std::string& why) {
  return std::string(what) + " to " + text::PrintableText(path) + " failed: " + why;
}

}  // namespace

std::variant<HeldCapture, std::string> ClaimOutputTargets(const DriverSettings& settings) {
  HeldCapture held;
  // With no resident driver or another output, held stays default-constructed and still counts as
  // success.
  if (settings.resident && settings.output == OutputKind::CAPTURE) {
    if (const std::optional<std::string> why = WhyUnwritable(settings.capturePath)) {
      return FailureOf("capture", settings.capturePath, *why);
    }
    auto taken = HeldCapture::Take(settings.capturePath);
    if (const auto* why = std::get_if<std::string>(&taken)) {
      return FailureOf("capture", settings.capturePath, *why);
    }
    held = std::get<HeldCapture>(std::move(taken));
  }
  // Tested even when no driver is resident, but not held; a failure here also destroys the capture
  // already taken.
  if (!settings.reportPath.empty()) {
    if (const std::optional<std::string> why = WhyUnwritable(settings.reportPath)) {
      return FailureOf("report", settings.reportPath, *why);
    }
  }
  return held;
}

}  // namespace wavfeed::host::audio
