// A file of the run-time layer: every folder of the host layer below it is in reach, so the
// failures of the other probes are the layering's and nothing else.
#include "host/machine/interrupt_vectors.h"
#include "host/terminal/terminal_state.h"
#include "runtime/ends/program_end.h"
