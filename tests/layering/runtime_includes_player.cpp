// A file of the run-time layer that includes the Player, a layer above: no include root of the
// run-time layer holds it.
#include "player/main_sequence.h"
