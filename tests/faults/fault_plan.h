#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/files/fault_injecting_file_system.h"

namespace wavfeed::testing {

// The faults for the sample file's reads, written as the fault-injecting program takes them:
// items separated by commas, used one per read call in call order, after which the reads go
// through unchanged.
//   pass          the read goes through
//   short:N       the read delivers at most N bytes (N at least 1; 0 would be an end of input)
//   EIO, EINTR .. the read fails with that errno value (the names ErrnoNamed knows)
// An item followed by *COUNT stands for COUNT of it. The empty text is no fault at all.
struct FaultPlan {
  std::vector<Fault> reads;
  std::string error;  // not empty: the text was malformed, and this says where
};

FaultPlan ParseFaultPlan(std::string_view text);

// The errno value of a name such as "EIO", 0 for a name this program does not know.
int ErrnoNamed(std::string_view name);

}  // namespace wavfeed::testing
