#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "host/audio/interface/driver_interface.h"

namespace wavfeed::host::audio {

// How far ahead of what is heard a sound output keeps its stream, for driver buffers of a given
// size and rate. A paced Play returns once no more than the guard of its buffer is left to be
// heard, so the guard is what carries the sound over while the driver hands the next buffer on:
// large enough for a late wake-up of the thread that plays, small against a buffer, so that the
// buffer flips match what was heard. A sound server holds the guard besides a buffer and mixes
// ahead in its sink (ServerHold); an ALSA device holds it in its own buffer, woken by periods of
// the device latency, below the guard so that the device is never short of a period.
//
// Both are parts of the buffer that divide it where they can (half or a quarter of it, halved
// until short enough), so that a server taking the stream in pieces of the guard asks for more
// right at the end of each buffer, once.
struct StreamTiming {
  // The driver's frames, the unit every output hands on and counts in.
  static constexpr std::uint32_t BYTES_PER_FRAME = FRAME_BYTES;
  static constexpr std::chrono::milliseconds GUARD_LIMIT{50};
  static constexpr std::chrono::milliseconds DEVICE_LATENCY_LIMIT{25};
  // Letting the sound out at the end never keeps the process longer than this.
  static constexpr std::chrono::milliseconds DRAIN_LIMIT{600};

  // The guard: half a buffer, halved while longer than GUARD_LIMIT and even, and then cut to
  // that limit. The device latency: a quarter of a buffer, likewise within DEVICE_LATENCY_LIMIT.
  // Each at least one frame. rateHz and bufferBytes must not be 0.
  static StreamTiming For(std::uint16_t rateHz, std::uint32_t bufferBytes);

  // What more a server on another host must hold when a paced Play returns: the output learns
  // of the server's progress one trip over the link late, and the next buffer reaches the server
  // one trip late. Twice the longest round trip seen, so that the link's jitter is covered too;
  // at most a buffer and the guard, since at the start the server has only the two buffers the
  // program filled and the refill of the first must still come before the second is used up.
  // Whole frames, an even number of them; 0 for a round trip of 0 (a local server).
  static std::uint32_t LinkAllowanceBytes(std::uint16_t rateHz, std::uint32_t bufferBytes,
                                          std::chrono::microseconds roundTrip);

  // What a sound server holds of the stream, besides what the program has still to hand on.
  struct ServerHold {
    // The sink's latency asked for: what the server mixes ahead of what is heard, and wakes for.
    std::uint32_t sinkLatencyBytes;
    std::chrono::microseconds sinkLatency;
    // What is left to be heard when a paced Play returns, the buffer just handed on included.
    std::uint32_t heldBytes;
  };
  // The sink's latency never makes a cut sound go on longer than this, nor the end's drain.
  static constexpr std::chrono::milliseconds SINK_LATENCY_LIMIT{100};

  // As much as the two buffers can feed: when a paced Play returns, the server holds the whole
  // buffer just handed on, the guard of the one before it and the link's allowance; just before
  // the next buffer comes it has played that buffer down to the guard and the allowance. Its
  // sink may therefore mix ahead all but those: a buffer, within SINK_LATENCY_LIMIT, less the
  // allowance, and at least the guard. Held at most a buffer and the guard in all, and over a
  // link the guard once more, since at the start the server has only the two buffers the
  // program filled, and the refill of the first must come before the second is used up. Whole
  // frames.
  static ServerHold ServerHoldFor(std::uint16_t rateHz, std::uint32_t bufferBytes,
                                  std::chrono::microseconds roundTrip);

  std::uint32_t guardBytes;
  std::chrono::microseconds guard;
  std::uint32_t deviceLatencyBytes;
  std::chrono::microseconds deviceLatency;
};

// Whether frames hold any sound: a buffer of zeros is the driver's silence, which an output need
// not wait to hear out at the end.
bool HoldsSound(std::span<const std::uint8_t> frames);

}  // namespace wavfeed::host::audio
