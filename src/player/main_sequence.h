#pragma once

#include "player/player_services.h"

namespace wavfeed::player {

// The program, once through: the file name from the command tail or the one prompt, the
// "Playing file: " line, the driver's status, the open, the driver's buffers, the header and
// its check, and the streaming. Returns after the normal end of playback; every other end
// throws runtime::ProgramEnd.
void RunMainSequence(PlayerServices& services);

}  // namespace wavfeed::player
