// A file of the Player that includes the interrupt vectors: the Player issues interrupts only
// through the run-time layer's machine.
#include "host/machine/interrupt_vectors.h"
