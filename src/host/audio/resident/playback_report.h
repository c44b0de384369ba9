#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavfeed::host::audio {

// The refill latencies of a run in a fixed size, however long the run: a count per log-spaced
// bucket. Below 128 us each microsecond is a bucket of its own; from there up each power of two
// is cut into 64, so that a percentile reads the top of its bucket, at most 1/64 (1.6 %) above
// the true latency and never above the largest. The largest is kept as it was; a latency from
// 2^32 us (71 minutes) up counts in the last bucket.
class LatencySummary {
 public:
  void Add(std::int64_t latencyUs);
  std::uint64_t Count() const { return count_; }
  // The nearest-rank percentile (0 < fraction <= 1) to the bucket's resolution; nullopt with none.
  std::optional<std::int64_t> PercentileUs(double fraction) const;

 private:
  static constexpr int EXACT_BITS = 7;  // 0 .. 127 us: one bucket each
  static constexpr int CUTS_BITS = 6;   // each power of two above, in 64 buckets
  static constexpr int TOP_BIT = 31;
  static constexpr std::size_t BUCKETS =
      (std::size_t{1} << EXACT_BITS) + (TOP_BIT + 1 - EXACT_BITS) * (std::size_t{1} << CUTS_BITS);
  static std::size_t BucketOf(std::int64_t latencyUs);
  static std::int64_t TopOf(std::size_t bucket);

  std::array<std::uint64_t, BUCKETS> counts_{};
  std::uint64_t count_ = 0;
  std::int64_t maxUs_ = 0;
};

// Whether a tally keeps each refill's latency, in order, beside the summary: only for a report
// that lists them, since the list grows by a number a buffer for as long as the run goes on.
enum class RefillRecord { SUMMARY_ONLY, EVERY_REFILL };

// What the driver counts while it plays. A buffer that plays without the program's refill is an
// underrun only once a later refill shows that the program was still feeding: at the end of a
// song, where the refills stop for good, the silent buffers count for nothing.
class PlaybackTally {
 public:
  explicit PlaybackTally(RefillRecord record = RefillRecord::SUMMARY_ONLY) : record_(record) {}

  // One buffer handed to the output; refilled tells whether the program's refill was in it.
  void Played(bool refilled);
  // The program's refill answering a flip: latency from the flip to it, sinceStart from the
  // start call to it.
  void Refilled(std::chrono::microseconds latency, std::chrono::microseconds sinceStart);

  std::uint64_t BuffersPlayed() const { return buffersPlayed_; }
  std::uint64_t Underruns() const { return underruns_; }
  std::uint64_t Refills() const { return latencies_.Count(); }
  // Every refill's latency, in the order of the refills, when kept (RefillRecord::EVERY_REFILL);
  // empty otherwise.
  const std::vector<std::int64_t>& LatenciesUs() const { return latenciesUs_; }
  // The nearest-rank percentile (0 < fraction <= 1) of the refill latencies, to the summary's
  // resolution; nullopt with none.
  std::optional<std::int64_t> LatencyPercentileUs(double fraction) const {
    return latencies_.PercentileUs(fraction);
  }
  std::optional<std::int64_t> StartToLastRefillUs() const { return startToLastRefillUs_; }

 private:
  std::uint64_t buffersPlayed_ = 0;
  std::uint64_t underruns_ = 0;
  std::uint64_t playedWithoutRefill_ = 0;  // since the last refill
  RefillRecord record_;
  LatencySummary latencies_;
  std::vector<std::int64_t> latenciesUs_;
  std::optional<std::int64_t> startToLastRefillUs_;
};

// The summary written at unload when the report setting asks for one.
struct DriverReport {
  bool resident = true;
  std::string output;           // "pulse", "alsa", "null" or "capture": the output that was used
  std::string outputDevice;     // the sink or ALSA device played to; empty: the system's default
  bool deviceFellBack = false;  // output device found no PulseAudio server: ALSA played
  std::string pace;             // "realtime" or "lockstep"
  bool started = false;
  std::uint16_t rateHz = 0;
  std::uint32_t bufferBytes = 0;
  PlaybackTally tally;
  std::uint64_t deviceUnderruns = 0;  // reported by the sound server or device itself
  std::string driverScheduling;       // "realtime" or "normal"; empty: the driver never played
  // The times the program's thread was switched out (it waited, or was preempted) from the start
  // call to the unload: its wake-ups while it fed the driver.
  std::optional<std::uint64_t> programThreadSwitches;
  std::vector<std::string> notices;
};

// The report as one JSON object, flat, with the unit in each number's name.
std::string DriverReportJson(const DriverReport& report);

}  // namespace wavfeed::host::audio
