#pragma once

#include "player/player_services.h"
#include "player/player_state.h"

namespace wavfeed::player {

inline constexpr std::int16_t HEADER_CHANNELS_POSITION = 23;
inline constexpr std::int16_t HEADER_RATE_POSITION = 25;
inline constexpr std::int16_t HEADER_BITS_POSITION = 35;
inline constexpr std::int16_t REQUIRED_CHANNELS = 2;
inline constexpr std::int16_t REQUIRED_BITS_PER_SAMPLE = 16;

// Takes sampleRate from the header in state.chunk, then refuses (with its one line and the end
// of the program) a file that is not two-channel, then one that is not 16-bit. Only these three
// fields are looked at. A header too short for a field stops with run-time error 5.
void CheckSampleHeader(PlayerState& state, PlayerServices& services);

}  // namespace wavfeed::player
