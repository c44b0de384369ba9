/*
 * Takes the report's path as a setting, checks that the path can be written, and later writes the
 * JSON there. ReadReport only stores the path, so a bad destination comes to light in the check or
 * the write, and both return an empty optional on success.
 */
#include "host/audio/resident/report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/audio/outputs/writable_path.h"
#include "host/audio/resident/setting_table.h"
#include "host/text/printable_text.h"

namespace wavfeed::host::audio {
namespace {

SettingRefusal ReadReport(const std::string& value, DriverSettings& settings) {
  if (value.empty()) {
    // An empty reportPath stands for no report at all, so an empty value cannot be taken as a
    // path.
    return REFUSED;
  }
  settings.reportPath = value;
  return ACCEPTED;
}

}  // namespace

SettingEntry ReportSetting() {
  return {.setting = Setting::REPORT,
          .variable = "WAVFEED_REPORT",
          .defaultValue = nullptr,
          .help = "a path for a JSON summary of the playback",
          .acceptedForm = "use the path of the file to write the report to",
          .read = ReadReport,
          .option = Option("report=PATH")};
}

std::optional<Failure> CheckReportWritable(const std::string& path) {
  if (const std::optional<std::string> why = WhyUnwritable(path)) {
    return Failure::LoadFailed("report to " + text::PrintableText(path) + " failed: " + *why);
  }
  return std::nullopt;
}

// The close counts too: a full disk may show only when the stream's buffer is written out.
std::optional<Failure> WriteReport(const std::string& path, const DriverReport& report) {
  const std::string json = DriverReportJson(report);
  std::FILE* file = std::fopen(path.c_str(), "w");
  const bool written = file != nullptr && std::fputs(json.c_str(), file) >= 0;
  // Saved before fclose, which may overwrite errno; the saved value explains a failed open or
  // write, the later one a failed close.
  const int error = errno;
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (written && closed) {
    return std::nullopt;
  }
  return Failure::OutputFailed("report to " + text::PrintableText(path) +
                               " failed: " + std::strerror(written ? errno : error));
}

}  // namespace wavfeed::host::audio
