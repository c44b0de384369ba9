#pragma once

#include "player/player_services.h"
#include "player/player_state.h"

namespace wavfeed::player {

inline constexpr std::int16_t HEADER_CHANNELS_POSITION = 23;
inline constexpr std::int16_t HEADER_RATE_POSITION = 25;
inline constexpr std::int16_t HEADER_RATE_HIGH_POSITION = 27;  // the rate's upper 16 bits
inline constexpr std::int16_t HEADER_BITS_POSITION = 35;
inline constexpr std::int16_t REQUIRED_CHANNELS = 2;
inline constexpr std::int16_t REQUIRED_BITS_PER_SAMPLE = 16;

// Finds the format fields and the sample data by walking the file's chunks (chunk_walk.h),
// then takes sampleRate, refuses (with its one line and the end of the program) a file that is
// not two-channel, then one that is not 16-bit, then one whose rate the driver cannot take
// (0, or above 65535), then one that holds no sample data. A header too short for a field stops
// with run-time error 5. Leaves in state where the data begins and how much of it there is.
void CheckSampleHeader(PlayerState& state, PlayerServices& services);

}  // namespace wavfeed::player
