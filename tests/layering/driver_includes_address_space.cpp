// A file of the driver's calls that includes the address space: the driver's calls reach memory
// only through the run-time layer's machine.
#include "host/machine/address_space.h"
