// wavfeed-faults: the whole program, with the sample file's reads spoilt as the environment
// asks, for tests that run it as a user would and watch how each fault ends.
//
//   WAVFEED_FAULT_READS  the faults, in the form ParseFaultPlan reads (unset: none)
//   WAVFEED_FAULT_LOG    a path to write every file call to, one a line, when the run returns;
//                        a last line "unused N" tells of planned faults no read came to
//
// Everything else (the command line, the terminal, the driver's WAVFEED_ settings) is the
// program's own.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "faults/fault_plan.h"
#include "host/files/posix_file_system.h"
#include "program.h"

namespace {

constexpr int EXIT_BAD_PLAN = 2;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  const wavfeed::testing::FaultPlan plan =
      wavfeed::testing::ParseFaultPlan(Setting("WAVFEED_FAULT_READS"));
  if (!plan.error.empty()) {
    std::fprintf(stderr, "wavfeed-faults: WAVFEED_FAULT_READS: %s\n", plan.error.c_str());
    return EXIT_BAD_PLAN;
  }
  wavfeed::host::PosixFileSystem realFiles;
  wavfeed::testing::FaultInjectingFileSystem files(realFiles);
  for (const wavfeed::testing::Fault& fault : plan.reads) {
    files.QueueReadFaults({fault});
  }

  const int exitStatus = wavfeed::RunProgram(argc, argv, files);

  if (const std::string logPath = Setting("WAVFEED_FAULT_LOG"); !logPath.empty()) {
    std::ofstream log(logPath);
    std::size_t reads = 0;
    for (const std::string& call : files.calls()) {
      log << call << '\n';
      reads += call.starts_with("Read ") ? 1 : 0;
    }
    if (reads < plan.reads.size()) {
      log << "unused " << plan.reads.size() - reads << '\n';
    }
  }
  return exitStatus;
}
