// A file of the Player that includes a terminal stand-in: the Player reaches the screen and the
// keys only through the run-time layer's console.
#include "host/terminal/terminal_state.h"
