/*
 * Writes a run-time error's report to the console, then throws the program's end.
 */
#include "runtime/ends/run_time_stop.h"

#include "host/process/program_end.h"
#include "runtime/console/text_forms.h"
#include "runtime/ends/program_end.h"

namespace wavfeed::runtime {

ByteString RunTimeErrorReport(std::uint8_t errorNumber, int callSite) {
  // NumberText brings the blank before each number: error 5 at 120 gives "Error 5 at pgm-ctr:
  // 120".
  return "Error" + NumberText(errorNumber) + " at pgm-ctr:" + NumberText(callSite);
}

void StopWithError(Console& console, std::uint8_t errorNumber, int callSite) {
  console.LineEnd();
  console.WriteAtCursor(RunTimeErrorReport(errorNumber, callSite));
  throw host::ProgramEnd{errorNumber, 0, ""};
}

}  // namespace wavfeed::runtime
