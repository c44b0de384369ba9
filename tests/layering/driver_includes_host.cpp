// A file of the driver's calls: it reaches the driver's interface and the run-time layer below,
// and through the run-time layer's headers the two host folders they are written in.
#include "driver/audio_driver.h"
#include "host/audio/interface/driver_interface.h"
#include "host/machine/address_space.h"
#include "runtime/machine/machine.h"
