// A file of the Player: it reaches the driver's calls and interface and the run-time layer, as
// the Player's own files do.
#include "driver/driver_calls.h"
#include "host/audio/interface/driver_interface.h"
#include "player/player_services.h"
#include "runtime/console/text_forms.h"
