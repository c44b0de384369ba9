// A file of the Player that includes the timer tick: the Player waits only through the run-time
// layer's machine.
#include "host/machine/tick_clock.h"
