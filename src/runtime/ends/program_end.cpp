#include "runtime/ends/program_end.h"

#include "host/terminal/break_request.h"

namespace wavfeed::runtime {

namespace terminal = host::terminal;

void EndProgram(int exitStatus) { throw ProgramEnd{exitStatus, 0, ""}; }

bool BreakRequestPending() { return terminal::PendingBreakRequest().has_value(); }

ProgramEnd EndForBreakRequest() {
  const auto request = terminal::PendingBreakRequest();
  if (!request) {
    return {};
  }
  if (request->signalNumber != 0) {
    return {EXIT_NORMAL_END, request->signalNumber, ""};
  }
  return {request->exitStatus, 0, request->failure};
}

void ActOnBreakRequest() {
  terminal::DrainWakeups();
  if (!BreakRequestPending()) {
    return;
  }
  ProgramEnd end = EndForBreakRequest();
  terminal::MarkBreakRequestActedOn();
  throw end;
}

}  // namespace wavfeed::runtime
