/*
 * Counts what happens during one playback and turns the counts, with the other facts of the run,
 * into JSON text. Played and Refilled feed a tally that holds no lock, so it is to be read once
 * the feeding thread is done. The report grows in one string: small helpers turn each value into
 * finished JSON, and DriverReportJson sets the names and commas around them.
 */
#include "host/audio/driver/playback_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "host/text/utf8.h"

namespace wavfeed::host::audio {
namespace {

constexpr const char* REPLACEMENT_CHARACTER = "\\ufffd";

// JSON text is UTF-8: a file name or a path may hold bytes that are not, and each such byte
// stands as the replacement character, so that the report stays valid JSON whatever it names.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    // Through a signed char, bytes from 0x80 up would be negative and fall into the control
    // character branch below.
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += text[0];
    } else if (byte < 0x20) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else if (byte < 0x80) {
      quoted += text[0];
    } else if ((length = host::text::Utf8SequenceLength(text)) > 0) {
      quoted += text.substr(0, length);
    } else {
      quoted += REPLACEMENT_CHARACTER;
      // The failed test left 0 in length; without this the loop would remove nothing and never
      // end.
      length = 1;
    }
    text.remove_prefix(length);
  }
  return quoted + "\"";
}

std::string JsonNumbers(const std::vector<std::int64_t>& values) {
  std::string list = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    list += (i == 0 ? "" : ", ") + std::to_string(values[i]);
  }
  return list + "]";
}

std::string JsonNumber(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonTextOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

std::string Notice(const std::vector<std::string>& notices) {
  if (notices.empty()) {
    return "null";
  }
  std::string joined = notices.front();
  for (std::size_t i = 1; i < notices.size(); ++i) {
    joined += "; " + notices[i];
  }
  return JsonString(joined);
}

}  // namespace

void PlaybackTally::Played(bool refilled) {
  ++buffersPlayed_;
  if (!refilled) {
    ++playedWithoutRefill_;
  }
}

void PlaybackTally::Refilled(std::chrono::microseconds latency,
                             std::chrono::microseconds sinceStart) {
  latenciesUs_.push_back(latency.count());
  // Overwritten by each refill, so the last one's time remains; with no refill it stays empty.
  startToLastRefillUs_ = sinceStart.count();
  // Three unrefilled buffers before a refill add 3 here; two more after the final refill stay
  // pending and are never added.
  underruns_ += playedWithoutRefill_;
  playedWithoutRefill_ = 0;
}

std::optional<std::int64_t> PlaybackTally::LatencyPercentileUs(double fraction) const {
  if (latenciesUs_.empty()) {
    return std::nullopt;
  }
  // nth_element reorders what it works on, and the report lists the latencies in refill order, so
  // it gets a copy.
  std::vector<std::int64_t> sorted = latenciesUs_;
  const auto rank =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  // Of 10 latencies, fraction 0.50 gives rank 5 and index 4, and 0.99 gives rank 10 and index 9.
  // The clamp keeps a rank of 0 from wrapping below index 0.
  const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index),
                   sorted.end());
  return sorted[index];
}

std::string DriverReportJson(const DriverReport& report) {
  const PlaybackTally& tally = report.tally;
  std::string json = "{\n";
  // The value goes in as it is, so it must be JSON already; last drops the comma, which JSON does
  // not allow before the closing brace.
  auto field = [&](const char* name, const std::string& value, bool last = false) {
    json += std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
  };
  field("resident", JsonBool(report.resident));
  field("output", JsonString(report.output));
  field("outputDevice", JsonTextOrNull(report.outputDevice));
  field("deviceFellBack", JsonBool(report.deviceFellBack));
  field("pace", JsonString(report.pace));
  field("started", JsonBool(report.started));
  field("rateHz", std::to_string(report.rateHz));
  field("bufferBytes", std::to_string(report.bufferBytes));
  field("buffersPlayed", std::to_string(tally.BuffersPlayed()));
  field("underruns", std::to_string(tally.Underruns()));
  field("deviceUnderruns", std::to_string(report.deviceUnderruns));
  field("refills", std::to_string(tally.Refills()));
  field("refillLatencyP50Us", JsonNumber(tally.LatencyPercentileUs(0.50)));
  field("refillLatencyP99Us", JsonNumber(tally.LatencyPercentileUs(0.99)));
  field("refillLatencyMaxUs", JsonNumber(tally.LatencyPercentileUs(1.0)));
  field("startToLastRefillUs", JsonNumber(tally.StartToLastRefillUs()));
  field("refillLatenciesUs", JsonNumbers(tally.LatenciesUs()));
  field("driverScheduling", JsonTextOrNull(report.driverScheduling));
  field("programThreadSwitches",
        report.programThreadSwitches ? std::to_string(*report.programThreadSwitches) : "null");
  field("notice", Notice(report.notices), true);
  return json + "}\n";
}

}  // namespace wavfeed::host::audio
