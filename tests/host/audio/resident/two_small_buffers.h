#pragma once

#include <cstdint>

#include "host/audio/resident/playback.h"

namespace wavfeed::host::audio::testing {

// Two buffers of BUFFER_BYTES, side by side, and the status byte: small enough that a step is
// quick, for the tests of the playback and of its shared steps.
inline constexpr std::uint32_t BUFFER_BYTES = 64;
inline constexpr std::uint32_t BUFFER1 = 0x90000;
inline constexpr std::uint32_t STATUS_BYTE = 0x0D00B;
inline constexpr PlaybackLayout TWO_SMALL_BUFFERS{
    {{{1, BUFFER1, BUFFER_BYTES}, {2, BUFFER1 + BUFFER_BYTES, BUFFER_BYTES}}}, STATUS_BYTE};

}  // namespace wavfeed::host::audio::testing
