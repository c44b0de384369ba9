/*
 * Turns the run's ends, normal or by break request, into thrown host::ProgramEnd values.
 */
#include "runtime/ends/program_end.h"

#include "host/process/break_request.h"
#include "host/process/program_end.h"

namespace wavfeed::runtime {

void EndProgram(int exitStatus) { throw host::ProgramEnd{exitStatus, 0, ""}; }

bool BreakRequestPending() { return host::PendingBreakRequest().has_value(); }

host::ProgramEnd EndForBreakRequest() {
  return host::PendingBreakRequest().value_or(host::ProgramEnd{});
}

void ActOnBreakRequest() {
  if (!BreakRequestPending()) {
    return;
  }
  // The end is taken before the mark, while the request it is read from is still pending.
  host::ProgramEnd end = EndForBreakRequest();
  host::MarkBreakRequestActedOn();
  throw end;
}

}  // namespace wavfeed::runtime
