#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavfeed::host::audio {

// What the driver counts while it plays. A buffer that plays without the program's refill is an
// underrun only once a later refill shows that the program was still feeding: at the end of a
// song, where the refills stop for good, the silent buffers count for nothing.
class PlaybackTally {
 public:
  // One buffer handed to the output; refilled tells whether the program's refill was in it.
  void Played(bool refilled);
  // The program's refill answering a flip: latency from the flip to it, sinceStart from the
  // start call to it.
  void Refilled(std::chrono::microseconds latency, std::chrono::microseconds sinceStart);

  std::uint64_t BuffersPlayed() const { return buffersPlayed_; }
  std::uint64_t Underruns() const { return underruns_; }
  std::uint64_t Refills() const { return latenciesUs_.size(); }
  // Every refill's latency, in the order of the refills.
  const std::vector<std::int64_t>& LatenciesUs() const { return latenciesUs_; }
  // The nearest-rank percentile (0 < fraction <= 1) of the refill latencies; nullopt with none.
  std::optional<std::int64_t> LatencyPercentileUs(double fraction) const;
  std::optional<std::int64_t> StartToLastRefillUs() const { return startToLastRefillUs_; }

 private:
  std::uint64_t buffersPlayed_ = 0;
  std::uint64_t underruns_ = 0;
  std::uint64_t playedWithoutRefill_ = 0;  // since the last refill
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
