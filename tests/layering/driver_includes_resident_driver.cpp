// A file of the driver's calls that includes the resident driver, which answers the calls: the
// driver's calls know the driver only by its interface header.
#include "host/audio/resident/resident_driver.h"
