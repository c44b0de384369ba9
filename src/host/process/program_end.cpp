/*
 * Settles how a run ends when a break request or late failure follows an end already decided.
 */
#include "host/process/program_end.h"

#include <utility>

namespace wavfeed::host {

ProgramEnd ProgramEnd::FollowedBy(ProgramEnd request) const {
  if ((signalNumber == 0 && request.signalNumber != 0) ||
      (IsNormal() && !request.failure.empty())) {
    return request;
  }
  ProgramEnd end = *this;
  // An end with status 2 and no sentence, followed by a failure with status 3, keeps 2 and gains
  // the sentence.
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

}  // namespace wavfeed::host
