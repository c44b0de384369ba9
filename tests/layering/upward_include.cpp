// Compiled as part of the run-time layer: it includes the Player, a layer above, which the
// run-time layer's include roots do not hold. The build must fail here.
#include "player/main_sequence.h"
