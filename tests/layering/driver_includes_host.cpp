// A file of the driver's calls: it reaches the driver's interface and the run-time layer below,
// whose headers name no host header, and nothing of the host.
#include "driver/driver_calls.h"
#include "host/audio/interface/driver_interface.h"
#include "runtime/machine/machine.h"
