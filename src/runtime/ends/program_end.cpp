/*
 * Turns break requests and exit statuses into ProgramEnd values, throws them to unwind to main,
 * and merges an end already decided with a request that came later.
 */
#include "runtime/ends/program_end.h"

#include <utility>

#include "host/process/break_request.h"

namespace wavfeed::runtime {

ProgramEnd ProgramEnd::FollowedBy(ProgramEnd request) const {
  if ((signalNumber == 0 && request.signalNumber != 0) ||
      (IsNormal() && !request.failure.empty())) {
    return request;
  }
  ProgramEnd end = *this;
  // The earlier end wins here and only borrows a missing sentence: exit status 3 without text
  // stays 3 but takes the request's failure.
  if (end.failure.empty()) {
    end.failure = std::move(request.failure);
  }
  return end;
}

void ProgramEnd::FailIfNormal(int failureStatus) {
  if (IsNormal()) {
    exitStatus = failureStatus;
  }
}

void EndProgram(int exitStatus) { throw ProgramEnd{exitStatus, 0, ""}; }

bool BreakRequestPending() { return host::PendingBreakRequest().has_value(); }

ProgramEnd EndForBreakRequest() {
  const auto request = host::PendingBreakRequest();
  if (!request) {
    // A default ProgramEnd passed to FollowedBy changes nothing.
    return {};
  }
  if (request->signalNumber != 0) {
    return {EXIT_NORMAL_END, request->signalNumber, ""};
  }
  return {request->exitStatus, 0, request->failure};
}

void ActOnBreakRequest() {
  if (!BreakRequestPending()) {
    return;
  }
  ProgramEnd end = EndForBreakRequest();
  host::MarkBreakRequestActedOn();
  throw end;
}

}  // namespace wavfeed::runtime
