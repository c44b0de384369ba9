/*
 * Works out in whole frames how much sound is kept ahead of what is heard, and converts to bytes
 * and microseconds for the results. The guard from For also feeds the link allowance's cap and the
 * server's hold, so a change to it moves all three.
 */
#include "host/audio/outputs/stream_timing.h"

#include <algorithm>

namespace wavfeed::host::audio {
namespace {

std::uint32_t FramesIn(std::chrono::milliseconds duration, std::uint16_t rateHz) {
  return static_cast<std::uint32_t>(duration.count() * rateHz / 1000);
}

// A part of the buffer that divides it: firstFrames halved while longer than limit and even,
// then cut to the limit; at least one frame.
std::uint32_t DividingPart(std::uint32_t firstFrames, std::chrono::milliseconds limit,
                           std::uint16_t rateHz) {
  // At 22050 Hz a 50 ms limit is 1102 frames, so 2048 is halved once to 1024. An odd 1105 cannot
  // be halved and is cut to 1102, which no longer divides the buffer.
  const std::uint32_t limitFrames = FramesIn(limit, rateHz);
  std::uint32_t frames = firstFrames;
  while (frames > limitFrames && frames % 2 == 0) {
    frames /= 2;
  }
  return std::max<std::uint32_t>(1, std::min(frames, limitFrames));
}

// Widened first, as a 32-bit product would overflow from 4295 frames on; the result rounds down.
std::chrono::microseconds DurationOf(std::uint32_t frames, std::uint16_t rateHz) {
  return std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1'000'000 / rateHz);
}

}  // namespace

// Stops at the first byte that is not zero; an empty span holds no sound.
bool HoldsSound(std::span<const std::uint8_t> frames) {
  return std::any_of(frames.begin(), frames.end(), [](std::uint8_t byte) { return byte != 0; });
}

StreamTiming StreamTiming::For(std::uint16_t rateHz, std::uint32_t bufferBytes) {
  const std::uint32_t bufferFrames = bufferBytes / BYTES_PER_FRAME;
  const std::uint32_t guardFrames = DividingPart(bufferFrames / 2, GUARD_LIMIT, rateHz);
  const std::uint32_t latencyFrames = DividingPart(bufferFrames / 4, DEVICE_LATENCY_LIMIT, rateHz);
  return {guardFrames * BYTES_PER_FRAME, DurationOf(guardFrames, rateHz),
          latencyFrames * BYTES_PER_FRAME, DurationOf(latencyFrames, rateHz)};
}

std::uint32_t StreamTiming::LinkAllowanceBytes(std::uint16_t rateHz, std::uint32_t bufferBytes,
                                               std::chrono::microseconds roundTrip) {
  // A 20 ms round trip at 22050 Hz wants 882 frames.
  const std::uint64_t wantedFrames =
      2 * static_cast<std::uint64_t>(roundTrip.count()) * rateHz / 1'000'000;
  const StreamTiming timing = For(rateHz, bufferBytes);
  const std::uint64_t limitFrames = (bufferBytes + timing.guardBytes) / BYTES_PER_FRAME;
  const std::uint64_t frames = std::min(wantedFrames, limitFrames) / 2 * 2;
  return static_cast<std::uint32_t>(frames * BYTES_PER_FRAME);
}

StreamTiming::ServerHold StreamTiming::ServerHoldFor(std::uint16_t rateHz,
                                                     std::uint32_t bufferBytes,
                                                     std::chrono::microseconds roundTrip) {
  const std::uint32_t bufferFrames = bufferBytes / BYTES_PER_FRAME;
  const std::uint32_t guardFrames = For(rateHz, bufferBytes).guardBytes / BYTES_PER_FRAME;
  const std::uint32_t allowanceFrames =
      LinkAllowanceBytes(rateHz, bufferBytes, roundTrip) / BYTES_PER_FRAME;
  const std::uint32_t leadFrames =
      std::max<std::uint32_t>(1, std::min(bufferFrames, FramesIn(SINK_LATENCY_LIMIT, rateHz)));
  // The allowance can exceed the buffer by up to the guard, so the inner min keeps the unsigned
  // subtraction from wrapping.
  const std::uint32_t sinkFrames = std::max(
      guardFrames, std::min(leadFrames, bufferFrames - std::min(bufferFrames, allowanceFrames)));
  // For 4096 frames at 22050 Hz the guard is 1024. With no round trip the sink gets 2205 and 3229
  // are held. At 150 ms the allowance is capped at 5120, the sink falls to the guard, and the
  // second bound holds the total to 6144.
  const std::uint32_t heldFrames =
      std::min(sinkFrames + guardFrames + allowanceFrames,
               bufferFrames + guardFrames + std::min(guardFrames, allowanceFrames));
  return {sinkFrames * BYTES_PER_FRAME, DurationOf(sinkFrames, rateHz),
          heldFrames * BYTES_PER_FRAME};
}

}  // namespace wavfeed::host::audio
