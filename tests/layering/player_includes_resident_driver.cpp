// A file of the Player that includes the resident driver: the Player knows the driver only by
// its calls and its interface header.
#include "host/audio/resident/resident_driver.h"
