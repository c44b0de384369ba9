/*
 * Counts what a playback does and writes the finished report as JSON text. Each refill passes
 * through PlaybackTally into LatencySummary, which keeps only a count per bucket and the largest
 * value; percentiles are later read back by walking those counts. BucketOf and TopOf are inverses
 * to the bucket's resolution, so a change to one needs the matching change to the other.
 * DriverReportJson reads the tally and leaves it as it was, while the helpers above it turn
 * missing values into null.
 */
#include "host/audio/resident/playback_report.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "host/text/utf8.h"

namespace wavfeed::host::audio {
namespace {

// The backslash is doubled for C++ only: the report receives the six-character JSON escape, not
// the character's own bytes.
constexpr const char* REPLACEMENT_CHARACTER = "\\ufffd";

// JSON text is UTF-8: a file name or a path may hold bytes that are not, and each such byte
// stands as the replacement character, so that the report stays valid JSON whatever it names.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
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
      // The failed test above left length at 0; without this the loop would remove nothing and
      // never end.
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

// The notices are joined first and quoted once, so that quotes and backslashes inside any of them
// are escaped; none at all gives null, not an empty string.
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

std::size_t LatencySummary::BucketOf(std::int64_t latencyUs) {
  // A negative latency counts as 0 and one past the range as 2^32 - 1, which keeps the index
  // inside counts_.
  const auto value = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(latencyUs, 0, (std::int64_t{1} << (TOP_BIT + 1)) - 1));
  if (value < (std::uint64_t{1} << EXACT_BITS)) {
    return value;
  }
  // For 1000 us, topBit is 9 and the six bits below it give cut 61, so the bucket is 128 + 2 * 64
  // + 61 = 317.
  const int topBit = std::bit_width(value) - 1;
  const std::uint64_t cut = (value >> (topBit - CUTS_BITS)) & ((1u << CUTS_BITS) - 1);
  return (std::size_t{1} << EXACT_BITS) +
         static_cast<std::size_t>(topBit - EXACT_BITS) * (std::size_t{1} << CUTS_BITS) + cut;
}

std::int64_t LatencySummary::TopOf(std::size_t bucket) {
  if (bucket < (std::size_t{1} << EXACT_BITS)) {
    return static_cast<std::int64_t>(bucket);
  }
  // Undoes BucketOf: bucket 317 gives above 189, topBit 9 and cut 61. The next bucket starts at
  // 126 << 3 = 1008, so this one ends at 1007.
  const std::size_t above = bucket - (std::size_t{1} << EXACT_BITS);
  const int topBit = EXACT_BITS + static_cast<int>(above >> CUTS_BITS);
  const std::uint64_t cut = above & ((1u << CUTS_BITS) - 1);
  const std::uint64_t next = ((std::uint64_t{1} << CUTS_BITS) + cut + 1) << (topBit - CUTS_BITS);
  return static_cast<std::int64_t>(next - 1);
}

void LatencySummary::Add(std::int64_t latencyUs) {
  ++counts_[BucketOf(latencyUs)];
  // The first latency is taken as it is, since the initial 0 is no measurement.
  maxUs_ = count_ == 0 ? latencyUs : std::max(maxUs_, latencyUs);
  ++count_;
}

std::optional<std::int64_t> LatencySummary::PercentileUs(double fraction) const {
  if (count_ == 0) {
    return std::nullopt;
  }
  // Half of 5 latencies is 2.5, rounded up to rank 3. The lower bound of 1 matters: rank 0 would
  // be met by the first bucket even when it is empty.
  const auto rank = std::clamp<std::uint64_t>(
      static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(count_))), 1, count_);
  std::uint64_t counted = 0;
  for (std::size_t bucket = 0; bucket < BUCKETS; ++bucket) {
    counted += counts_[bucket];
    if (counted >= rank) {
      // The last bucket has no top: it holds every latency beyond the others.
      return bucket + 1 == BUCKETS ? maxUs_ : std::min(TopOf(bucket), maxUs_);
    }
  }
  return maxUs_;
}

void PlaybackTally::Played(bool refilled) {
  ++buffersPlayed_;
  if (!refilled) {
    ++playedWithoutRefill_;
  }
}

void PlaybackTally::Refilled(std::chrono::microseconds latency,
                             std::chrono::microseconds sinceStart) {
  latencies_.Add(latency.count());
  if (record_ == RefillRecord::EVERY_REFILL) {
    latenciesUs_.push_back(latency.count());
  }
  startToLastRefillUs_ = sinceStart.count();
  // Two silent buffers followed by a refill add 2 here; the reset below keeps the next refill from
  // counting them again.
  underruns_ += playedWithoutRefill_;
  playedWithoutRefill_ = 0;
}

std::string DriverReportJson(const DriverReport& report) {
  const PlaybackTally& tally = report.tally;
  std::string json = "{\n";
  auto field = [&](const char* name, const std::string& value, bool last = false) {
    // The name goes in unescaped, so it must need no escaping. The last field has to pass last,
    // because JSON allows no comma before the closing brace.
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
  // Fraction 1.0 ranks the largest latency, and the cap at maxUs_ makes this figure exact, not a
  // bucket's top.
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
