/*
 * Ends the program by throwing a ProgramEnd with an exit status or signal.
 */
#include "runtime/files/program_end.h"

namespace wavfeed::runtime {

void EndProgram(int exitStatus) { throw ProgramEnd{exitStatus, 0}; }

void EndOnBreakRequest(int signalNumber) { throw ProgramEnd{EXIT_NORMAL_END, signalNumber}; }

}  // namespace wavfeed::runtime
