// Compiled as part of the run-time layer, as upward_include.cpp is: a header of the host layer
// below it is found, so the upward include's failure is the layering's and nothing else.
#include "host/terminal/break_request.h"
#include "runtime/ends/program_end.h"
