/*
 * Holds one anchor, a byte and the moment it was heard, which Note replaces; HeardAt and WhenHeard
 * follow the stream's rate from it, one from time to byte, the other back, both bounded by the
 * reckoning limit.
 */
#include "host/audio/outputs/played_position.h"

#include <algorithm>

namespace wavfeed::host::audio {

PlayedPosition::PlayedPosition(std::uint64_t bytesPerSecond, Clock::time_point startedAt,
                               Clock::duration reckonLimit)
    : bytesPerSecond_(bytesPerSecond), reckonLimit_(reckonLimit), at_(startedAt) {}

void PlayedPosition::Note(std::int64_t heardBytes, Clock::time_point at,
                          Clock::duration reckonLimit) {
  heardBytes_ = heardBytes;
  at_ = at;
  reckonLimit_ = reckonLimit;
}

std::int64_t PlayedPosition::HeardAt(Clock::time_point now) const {
  // A time before the anchor counts as no time passed; the limit must not be negative, as clamp
  // needs ordered bounds.
  const Clock::duration since =
      std::clamp<Clock::duration>(now - at_, Clock::duration::zero(), reckonLimit_);
  const auto sinceUs = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return heardBytes_ + static_cast<std::int64_t>(static_cast<std::uint64_t>(sinceUs) *
                                                 bytesPerSecond_ / 1'000'000);
}

PlayedPosition::Clock::time_point PlayedPosition::WhenHeard(std::int64_t bytes) const {
  if (bytes <= heardBytes_) {
    return at_;
  }
  // At 176,400 bytes a second, one byte ahead takes 5.67 us and gives 6, where HeardAt reckons 1.
  const std::uint64_t aheadBytes = static_cast<std::uint64_t>(bytes - heardBytes_);
  // Rounded up, so that the byte is heard by the moment returned.
  const auto aheadUs = std::chrono::microseconds(
      static_cast<std::int64_t>((aheadBytes * 1'000'000 + bytesPerSecond_ - 1) / bytesPerSecond_));
  return aheadUs > reckonLimit_ ? Clock::time_point::max() : at_ + aheadUs;
}

}  // namespace wavfeed::host::audio
