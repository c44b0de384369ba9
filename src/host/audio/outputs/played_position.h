#pragma once

#include <chrono>
#include <cstdint>

namespace wavfeed::host::audio {

// Where a sound server stands in playing a stream: the byte of it being heard, reckoned from
// what the server last said of it and the rate. Its word comes seldom (once a buffer) and the
// reckoning bridges the time between, but only so far: a server that says nothing more (frozen,
// or gone quiet over the network) is not taken to go on playing for ever.
//
// Bytes count from the stream's first; a position before it (the first byte still to come out of
// the sink) is negative. The times are handed in, so that the reckoning can be tested exactly.
// Used by one thread at a time.
class PlayedPosition {
 public:
  using Clock = std::chrono::steady_clock;
  // bytesPerSecond: the stream's rate, not 0. Until Note, the stream is taken to be heard from
  // its first byte at startedAt, for reckonLimit.
  PlayedPosition(std::uint64_t bytesPerSecond, Clock::time_point startedAt,
                 Clock::duration reckonLimit);

  // The server said that at `at` the byte being heard was heardBytes; reckonLimit: the longest
  // the position may be reckoned on from this word.
  void Note(std::int64_t heardBytes, Clock::time_point at, Clock::duration reckonLimit);
  // The byte heard at `now`: at the rate from the last word, for at most its limit.
  std::int64_t HeardAt(Clock::time_point now) const;
  // What the server last said, without reckoning on: heard by then at least.
  std::int64_t HeardAtLastWord() const { return heardBytes_; }
  // When byte `bytes` is heard, by the same reckoning; Clock::time_point::max() when that lies
  // beyond how far it may reckon, and the moment of the last word when it was heard by then.
  Clock::time_point WhenHeard(std::int64_t bytes) const;
  // Where the reckoning ends: the server must be heard again by then.
  Clock::time_point ReckonedUntil() const { return at_ + reckonLimit_; }

 private:
  std::uint64_t bytesPerSecond_;
  Clock::duration reckonLimit_;
  std::int64_t heardBytes_ = 0;
  Clock::time_point at_;
};

}  // namespace wavfeed::host::audio
