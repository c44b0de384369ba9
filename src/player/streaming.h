#pragma once

#include <cstdint>

#include "player/player_services.h"
#include "player/player_state.h"

namespace wavfeed::player {

inline constexpr std::uint8_t BUFFER_1_NUMBER = 1;
inline constexpr double FINAL_WAIT_SECONDS = 1.0;

// The status query: where the driver's status block lies, the first read of its buffer-number
// byte, and the "First buffer number: " line. Leaves the current segment at the block's.
void QueryDriverStatus(PlayerState& state, PlayerServices& services);

// The buffer query: buffer 1's segment, buffer 2 right behind it, the size in bytes, and the
// "Buffer1: " line.
void QueryDriverBuffers(PlayerState& state, PlayerServices& services);

// The buffer-number byte of the status block, read afresh against the current segment, which
// the caller has set to statusSegment.
std::uint8_t ReadStatusByte(const PlayerState& state, PlayerServices& services);

// Writes state.chunk from offset 0 of bufferSegment, followed by silence up to bufferSize, so
// that a short chunk never plays stale sound behind it.
void FillBuffer(const PlayerState& state, PlayerServices& services, std::int16_t bufferSegment);

// Plays the rest of the sample data, up to the data chunk's end: fills both buffers, starts the
// driver, refills whichever buffer the driver names until the data is exhausted, lets the last of
// it play out and stops the driver. The buffer numbers run along the "Next buffer numbers: " line.
void StreamSampleData(PlayerState& state, PlayerServices& services);

}  // namespace wavfeed::player
